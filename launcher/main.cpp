#include "launcher/launcher.h"
#include "launcher/posix_system.h"
#include "toolkit/terminal/posix_terminal.h"

int main() {
  kv::PosixTerminal terminal(kv::TerminalRole::launcher);
  kv::Services io(terminal);
  kv::launcher::PosixSystem system(terminal);
  static kv::launcher::State state{};
  return kv::launcher::run(io, system, state);
}
