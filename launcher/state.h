// Everything the launcher holds during its run, in one struct of parts,
// each the part one idea works on: where the table is, the table as it
// is read, the line drawn, and a cycle's failures.
#pragma once

#include <cstdint>

#include "launcher/failures.h"
#include "launcher/table.h"
#include "launcher/table_place.h"

namespace kv::launcher {

// The table as it is read: the reader, the line it read and how many
// lines the first pass counted.
struct Reading {
  char line_buffer[kLineBufferBytes];
  int line_length;
  std::uint64_t line_count;  // lines of the first pass; a faulty line's number
  TextReader reader;
};

// The line drawn to run.
struct Choice {
  std::uint64_t chosen;         // the number of the line to run (1 = first)
  std::uint64_t command_count;  // the lines that run a command (a cycle's first pass)
};

struct State {
  const char* name = "launcher";  // the name it was started under, for its messages
  TablePlace place;
  Reading reading;
  Choice choice;
  Failures failures;
};

}  // namespace kv::launcher
