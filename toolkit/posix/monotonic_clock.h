// The monotonic clock the terminal host and the programs time by.
#pragma once

#include <cstdint>

namespace kv {

// The monotonic clock in nanoseconds. async-signal-safe
std::int64_t monotonic_ns();

}  // namespace kv
