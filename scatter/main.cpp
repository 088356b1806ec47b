/*
 * Passes the command line, the program's name and help texts, and the drawing function
 * kv::scatter::run to run_display_program, whose return value becomes the exit status of the
 * process.
 */
#include "scatter/scatter.h"
#include "toolkit/program/display_program.h"

int main(int argc, char** argv) {
  static constexpr kv::ProgramInfo kProgram{
      "scatter", "The screen dissolves cell by cell, then the initials KV sparkle.",
      "Every cell is blanked once in random order, then the initials appear in\n"
      "random colours at random places, in endless cycles. It fills the terminal,\n"
      "whatever its size, and starts over when the terminal is resized. Any key\n"
      "ends it and is consumed.\n"};
  return kv::run_display_program(argc, argv, kProgram, kv::scatter::run);
}
