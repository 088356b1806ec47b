// The values of the launcher's own options, read strictly: what is not
// the whole of a number in range is refused.
#pragma once

#include <cstdint>

namespace kv::launcher {

// The most seconds of --cycle: a day.
constexpr unsigned kMostCycleSeconds = 86400;

// Reads the N of --run N: a decimal line number from 1 on, nothing else.
bool parse_line_number(const char* text, std::uint64_t& line);

// Reads the SECONDS of --cycle and KV_CYCLE: decimal digits, 0 to
// kMostCycleSeconds; 0 is no cycle.
bool parse_cycle_seconds(const char* text, unsigned& seconds);

}  // namespace kv::launcher
