/*
 * Hands the shared display runner this program's descriptive texts and the spiral's main routine,
 * then returns the runner's result as the exit status.
 */
#include "spiral/spiral.h"
#include "toolkit/program/display_program.h"

int main(int argc, char** argv) {
  static constexpr kv::ProgramInfo kProgram{
      "spiral", "A chain of seven coloured characters spirals in from the screen's edges.",
      "The chain crawls along the edges in an inward spiral, blanking every cell it\n"
      "leaves; then the middle of the screen is wiped and a new pass starts from a\n"
      "random corner. It fills the terminal, whatever its size (7 by 7 at the\n"
      "least), and starts over when the terminal is resized. Any key ends it and\n"
      "is consumed.\n"};
  // The routine is passed uncalled; seeding and drawing begin only when it is invoked with a
  // Services object.
  return kv::run_display_program(argc, argv, kProgram, kv::spiral::run);
}
