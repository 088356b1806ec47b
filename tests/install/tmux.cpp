/*
 * Runs tmux through the shell and polls a pane with it; exit status and error text are dropped, so
 * callers judge by output alone.
 */
#include "tests/install/tmux.h"

#include "harness/shell.h"
#include "harness/text.h"

namespace kv::testing {

using namespace std::chrono_literals;

std::string tmux(const std::string& socket, const std::string& command) {
  // Only the socket is quoted here: `command` reaches the shell as written, so callers quote
  // arguments like '#{pane_current_command}' themselves.
  return run_shell(std::string("env -u TMUX ") + kTmux + " -S '" + socket + "' " + command +
                   " 2>/dev/null")
      .out;
}

std::string pane_holding(PtySession& client, const std::string& socket, const std::string& wanted) {
  std::string pane;
  for (int tries = 0; tries < 100 && !has(pane, wanted); ++tries) {
    client.read_for(50ms);
    pane = tmux(socket, "capture-pane -p");
  }
  return pane;
}

}  // namespace kv::testing
