// A cycle's failed lines (ended by themselves with a status other than 0):
// noted as the cycle goes, and told once the terminal is handed back.
#pragma once

#include <cstdint>

#include "launcher/streams.h"
#include "launcher/table_place.h"

namespace kv::launcher {

struct Failure {
  std::uint64_t line = 0;
  int status = 0;      // its last status
  std::uint64_t times = 0;
};
// The most failed lines a cycle tells one by one; beyond them it counts.
constexpr int kMostFailuresTold = 16;

struct Failures {
  Failure lines[kMostFailuresTold];  // in the order they first failed
  int count;
  std::uint64_t untold;  // failed turns of lines beyond kMostFailuresTold
};

// Notes that line `line` failed with `status`.
void note_failure(Failures& failures, std::uint64_t line, int status);

// Each line that failed, with its last status and how often, and the
// command that runs it alone to show why, on standard error under `name`.
void tell_failures(Streams& streams, const char* name, const TablePlace& place,
                   const Failures& failures);

}  // namespace kv::launcher
