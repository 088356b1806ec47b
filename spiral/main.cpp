#include "spiral/spiral.h"
#include "toolkit/terminal/display_program.h"

int main(int argc, char** argv) {
  static constexpr kv::ProgramInfo program{
      "spiral", "A chain of seven coloured characters spirals in from the screen's edges.",
      "The chain crawls along the edges in an inward spiral, blanking every cell it\n"
      "leaves; then the middle rows are wiped and a new pass starts from a random\n"
      "corner. It fills the terminal, whatever its size. Any key ends it and is\n"
      "consumed.\n"};
  return kv::run_display_program(argc, argv, program, kv::spiral::run);
}
