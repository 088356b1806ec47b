// The launcher: finds KV_SHUT.TBL beside its own executable, checks every
// line, draws one at random and runs it through the command interpreter.
// A missing, empty or faulty table is reported in Japanese; a key ends it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/system.h"
#include "launcher/table.h"
#include "toolkit/services/services.h"

namespace kv::launcher {

constexpr char kTableName[] = "KV_SHUT.TBL";
constexpr std::size_t kTablePathBytes = kOwnPathBytes + sizeof kTableName;

constexpr int kExitRan = 0;          // the line was handed to the interpreter
constexpr int kExitTableError = 1;   // a message was shown
constexpr int kExitNotStarted = 127; // the interpreter could not be started

// Everything the launcher holds during its run.
struct State {
  char table_path[kTablePathBytes];
  std::size_t directory_length;  // bytes of table_path before the file name
  char line_buffer[kLineBufferBytes];
  int line_length;
  std::uint64_t line_count;  // pieces of the first pass; a faulty piece's number
  std::uint64_t chosen;      // the number of the piece to run (1 = first)
  TextReader reader;
};

// Fills table_path with the directory of the launcher's own executable (up
// to and including its last "/", or nothing) followed by KV_SHUT.TBL.
void program_directory(State& state, System& system);

// Draws the index of the piece to run, 0 to count - 1: random_next() %
// count. A table of more than 32768 pieces takes further draws as digits of
// base 32768, so that every piece can be drawn.
std::uint64_t draw_piece(Services& io, std::uint64_t count);

// Clears the screen, shows the message for `outcome` (missing, faulty_line
// naming piece `line`, or no_data), asks for a key and waits for it.
// Returns the exit status for a table error.
int report_table_error(Services& io, const State& state, TableOutcome outcome,
                       std::uint64_t line);

// The whole run; returns the exit status.
int run(Services& io, System& system, State& state);

}  // namespace kv::launcher
