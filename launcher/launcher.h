// The launcher: finds its table, checks every line, draws one at random
// and runs it through the command interpreter; for people who write a
// table it also checks the whole table, lists its lines or runs one chosen
// line, without touching the terminal. This is the run of one start: each
// request handed to the code that does it.
#pragma once

#include <cstdint>

#include "launcher/state.h"
#include "launcher/system.h"
#include "toolkit/services/services.h"

namespace kv::launcher {

// What the launcher was asked to do.
enum class Request {
  start,     // a normal start: draw a line and run it
  check,     // --check: report every faulty line
  list,      // --list: the lines a start picks from
  run_line,  // --run N: run line N as a start runs its pick
};

// How the launcher was started.
struct Invocation {
  Request request = Request::start;
  std::uint64_t line = 0;         // the N of --run N
  const char* table = nullptr;    // the table to read; nullptr: the user's own, else the one beside it
  const char* name = "launcher";  // the name it was started under, for its messages
  unsigned cycle = 0;             // a start: seconds each line runs before the next; 0 for one line
};

// The whole run; returns the exit status.
int run(Services& io, const System& system, State& state, const Invocation& invocation);

}  // namespace kv::launcher
