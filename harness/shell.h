// Runs a command with /bin/sh and takes what it writes.
#pragma once

#include <string>

namespace kv::testing {

// What a command run by /bin/sh wrote on its standard output, and its wait
// status (-1 when it could not be run).
struct ShellRun {
  std::string out;
  int status = -1;
};
ShellRun run_shell(const std::string& command);

}  // namespace kv::testing
