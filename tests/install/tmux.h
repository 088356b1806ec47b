// tmux as the tests of the installed suite drive it: a server of the
// test's own on a socket it names, given one command at a time.
#pragma once

#include <string>

#include "harness/pty_session.h"

namespace kv::testing {

inline constexpr char kTmux[] = "/usr/bin/tmux";

// Runs one tmux command against the server on `socket`; its standard
// output. TMUX is dropped so that a tmux around the test run is not asked
// instead.
std::string tmux(const std::string& socket, const std::string& command);

// What the pane shows (capture-pane -p) once it holds `wanted`, reading
// what the server sends `client` meanwhile; after five seconds without,
// what it showed last.
std::string pane_holding(PtySession& client, const std::string& socket, const std::string& wanted);

}  // namespace kv::testing
