// The random generator, a linear congruential one, and a draw below any bound.
#include "toolkit/services/services.h"

namespace kv {

// The seed is a 16-bit value: the upper half of the state becomes 0.
void Services::random_seed(unsigned value) { random_state_ = value & 0xFFFFu; }

// Linear congruential generator; the result is bits 16 to 30 of the state.
int Services::random_next() {
  random_state_ = random_state_ * 1103515245u + 12345u;
  return static_cast<int>((random_state_ >> 16) & 0x7FFFu);
}

void Services::seed_from_clock() {
  TimeRecord now;
  read_clock(now);
  random_seed(static_cast<unsigned>(now.second) * now.minute);
}

// The digits stop before the next one could overflow the value.
std::uint64_t Services::random_below(std::uint64_t n) {
  constexpr std::uint64_t kBase = 32768;
  std::uint64_t value = 0;
  std::uint64_t range = 1;
  do {
    value = value * kBase + static_cast<std::uint64_t>(random_next());
    range *= kBase;
  } while (range < n && range <= UINT64_MAX / kBase);
  return value % n;
}

}  // namespace kv
