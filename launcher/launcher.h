// The launcher: finds its table (the one it is told of, else the user's
// own under $XDG_CONFIG_HOME, else KV_SHUT.TBL beside its own executable),
// checks every line, draws one at random and runs it
// through the command interpreter. A missing, empty or faulty table is
// reported in Japanese, with English under it where the locale's language
// is not Japanese (in English alone where the terminal cannot show
// Japanese, as on the Linux console), a key ends it, and one English line on standard error
// tells what is wrong. For people who write a table it also checks
// the whole table, lists its lines or runs one chosen line, without
// touching the terminal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/system.h"
#include "launcher/table.h"
#include "toolkit/services/services.h"

namespace kv::launcher {

constexpr char kTableName[] = "KV_SHUT.TBL";
// The user's own table is $XDG_CONFIG_HOME/kv-screen-suite/KV_SHUT.TBL.
constexpr char kConfigDirectory[] = "kv-screen-suite";
constexpr std::size_t kTablePathBytes = kOwnPathBytes + sizeof kTableName;

constexpr int kExitRan = 0;          // the line was handed to the interpreter
constexpr int kExitTableError = 1;   // a message or a report was shown
constexpr int kExitNotStarted = 127; // the interpreter could not be started

// What the launcher was asked to do.
enum class Request {
  start,     // a normal start: draw a line and run it
  check,     // --check: report every faulty line
  list,      // --list: the lines a start picks from
  run_line,  // --run N: run line N as a start runs its pick
};

// How the launcher was started.
struct Options {
  Request request = Request::start;
  std::uint64_t line = 0;         // the N of --run N
  const char* table = nullptr;    // the table to read; nullptr: the user's own, else the one beside it
  const char* name = "launcher";  // the name it was started under, for its messages
  unsigned cycle = 0;             // a start: seconds each line runs before the next; 0 for one line
};

// The most seconds of --cycle: a day.
constexpr unsigned kMostCycleSeconds = 86400;

// A line that failed in a cycle (ended by itself with a status other
// than 0), told once the terminal is handed back.
struct Failure {
  std::uint64_t line = 0;
  int status = 0;      // its last status
  std::uint64_t times = 0;
};
// The most failed lines a cycle tells one by one; beyond them it counts.
constexpr int kMostFailuresTold = 16;

// Everything the launcher holds during its run.
struct State {
  char directory[kOwnPathBytes];  // its own directory, ending in "/"
  std::size_t directory_length;
  char table_path[kTablePathBytes];
  bool own_table;     // table_path was named by --table or KV_TABLE
  const char* table_unseen;  // why table_path cannot even be looked at; nullptr when it can
  const char* name = "launcher";  // the name it was started under
  char line_buffer[kLineBufferBytes];
  int line_length;
  std::uint64_t line_count;  // lines of the first pass; a faulty line's number
  std::uint64_t command_count;  // of them, the lines that run a command (a cycle's first pass)
  std::uint64_t chosen;      // the number of the line to run (1 = first)
  TextReader reader;
  Failure failures[kMostFailuresTold];  // a cycle's failed lines, in the order they first failed
  int failure_count;
  std::uint64_t failures_untold;  // failed turns of lines beyond kMostFailuresTold
};

// Fills `directory` with the directory of the launcher's own executable
// (up to and including its last "/") and table_path with KV_SHUT.TBL in
// it. False, having said why on standard error, when that directory
// cannot be found: a table is never looked for anywhere else.
bool program_directory(State& state, System& system);

// Puts the user's own table into table_path when there is something at
// its path: $XDG_CONFIG_HOME/kv-screen-suite/KV_SHUT.TBL, or under
// ~/.config when XDG_CONFIG_HOME is unset, empty or not an absolute path
// (HOME from the environment, else the password database). False, leaving
// table_path alone, when there is none. A path too long for the system to
// look at is still the user's table, to be told of rather than passed
// over: table_path then shows it cut and table_unseen says why.
bool config_table(State& state, System& system);

// What went wrong with the table, for the message and the English line.
struct TableError {
  TableOutcome outcome = TableOutcome::missing;  // missing, faulty_line or no_data
  std::uint64_t line = 0;                        // faulty_line: its number
  const char* why = nullptr;                     // in English; nullptr when not known
  bool others_can_change = false;  // not run, as others can change it (why says how)
};

// Clears the screen (not on a terminal that shows escape sequences as
// text), shows the message for `error` (missing, faulty_line
// naming its line, or no_data), in Japanese or, where the terminal's font
// has none, in English, asks for a key and waits for it; then one
// English line on standard error tells what is wrong, with the table's
// path and the command that checks it. Returns the exit status for a
// table error.
int report_table_error(Services& io, System& system, const State& state,
                       const TableError& error);

// Reads the N of --run N: a decimal line number from 1 on, nothing else.
bool parse_line_number(const char* text, std::uint64_t& line);

// Reads the SECONDS of --cycle and KV_CYCLE: decimal digits, 0 to
// kMostCycleSeconds; 0 is no cycle.
bool parse_cycle_seconds(const char* text, unsigned& seconds);

// The whole run; returns the exit status.
int run(Services& io, System& system, State& state, const Options& options);

}  // namespace kv::launcher
