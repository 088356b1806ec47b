#include "duel/duel.h"
#include "toolkit/terminal/posix_terminal.h"

int main() {
  kv::PosixTerminal terminal(kv::TerminalRole::display);
  kv::Services io(terminal);
  return kv::duel::run(io);
}
