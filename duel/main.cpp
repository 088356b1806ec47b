/*
 * Passes the command line, a constant description and the duel's run function, uncalled, to the
 * shared runner, whose result becomes the exit status.
 */
#include "duel/duel.h"
#include "toolkit/program/display_program.h"

int main(int argc, char** argv) {
  // Adjacent literals join into one string, so each line break in the long text needs its own \n.
  static constexpr kv::ProgramInfo kProgram{
      "duel", "K and V walk toward each other and settle each meeting with rock-paper-scissors.",
      "After wiping the screen, the two letters walk along a random row; the loser of\n"
      "a meeting bursts and goes home, and a pass ends when one has won its way to\n"
      "the far edge. It fills the terminal, whatever its size, and starts over when\n"
      "the terminal is resized. Any key ends it at once and is consumed.\n"};
  return kv::run_display_program(argc, argv, kProgram, kv::duel::run);
}
