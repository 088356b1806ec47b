// The main routine every display program shares.
#include "toolkit/program/display_program.h"

#include <cstdio>

#include "toolkit/host/display_terminal.h"

namespace kv {

int run_display_program(int argc, char** argv, const ProgramInfo& program, int (*run)(Services&)) {
  CommandLine line = read_command_line(argc, argv, program);
  if (line.exit_status >= 0) return line.exit_status;
  // An editor's shell buffer and the like show escape sequences as text.
  if (!line.settings.takes_escapes) {
    std::fprintf(stderr, "%s: needs a terminal that understands ANSI escape sequences (TERM is dumb)\n",
                 line.name);
    return 1;
  }
  DisplayTerminal terminal(TerminalSession::the(), line.settings);
  Services io(terminal);
  return run(io);
}

}  // namespace kv
