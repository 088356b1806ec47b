/*
 * Hands the command line, a constant description of the program and its drawing function to the
 * toolkit's shared runner, whose result becomes the exit status.
 */
#include "bounce/bounce.h"
#include "toolkit/program/display_program.h"

int main(int argc, char** argv) {
  static constexpr kv::ProgramInfo kProgram{
      "bounce", "Two walkers sweep the screen, then five figures bounce between its edges.",
      "The walkers blank the screen line by line, from the top and from the bottom;\n"
      "then five coloured three-character figures move diagonally and turn at random\n"
      "at the edges. It fills the terminal, whatever its size (it draws on 6\n"
      "columns by 2 rows or more), and starts over when the terminal is resized.\n"
      "Any key ends it and is consumed.\n"};
  // bounce::run is passed uncalled, so the runner decides when the drawing starts.
  return kv::run_display_program(argc, argv, kProgram, kv::bounce::run);
}
