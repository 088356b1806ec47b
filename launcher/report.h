// The reports for people who write a table, on standard output or
// standard error and never on the terminal: --check (every faulty line,
// the warnings, what a start would do) and --list (the lines a start picks
// from), and the refusals of --run N.
#pragma once

#include <cstdint>

#include "launcher/state.h"
#include "launcher/system.h"

namespace kv::launcher {

// Where a report goes.
enum class ReportStream {
  output,  // standard output: what was asked for (--check, --list)
  error,   // standard error: why a run did not happen
};

// --check: the report of the whole table; the status tells what a normal
// start would do.
int report_check(const System& system, State& state);

// --list: every line a normal start picks from, numbered, the bytes as they
// stand without their line feed; on a terminal the bytes that would act on
// it are shown as escapes.
int list_lines(const System& system, State& state);

// The report of the whole table, on `stream`; true when a normal start
// would run a line of it.
bool report_whole_table(const System& system, State& state, ReportStream stream);

// Checks the whole table without a word; true when a normal start would
// run a line of it, state.reading.line_count then its lines. The table
// stays open for the second pass.
bool table_is_good(const System& system, State& state);

// On standard error: the table has no line `line`.
void report_no_such_line(const System& system, const State& state, std::uint64_t line);

}  // namespace kv::launcher
