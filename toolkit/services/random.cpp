#include "toolkit/services/services.h"

namespace kv {

// The seed is a 16-bit value: the upper half of the state becomes 0.
void Services::random_seed(unsigned value) { random_state_ = value & 0xFFFFu; }

// Linear congruential generator; the result is bits 16 to 30 of the state.
int Services::random_next() {
  random_state_ = random_state_ * 1103515245u + 12345u;
  return static_cast<int>((random_state_ >> 16) & 0x7FFFu);
}

}  // namespace kv
