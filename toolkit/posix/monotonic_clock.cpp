// The monotonic clock.
#include "toolkit/posix/monotonic_clock.h"

#include <ctime>

namespace kv {

// Folds the clock's seconds and nanoseconds into one count.
std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened before multiplying, so a 32-bit time_t cannot overflow.
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace kv
