// The main routine of a display program: reads the command line, refuses a
// terminal that cannot show escape sequences, then runs the program on the
// terminal host.
#pragma once

#include "toolkit/services/services.h"
#include "toolkit/program/command_line.h"

namespace kv {

int run_display_program(int argc, char** argv, const ProgramInfo& program, int (*run)(Services&));

}  // namespace kv
