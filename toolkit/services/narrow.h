// The 16-bit words the display programs keep their positions, bounds and
// colours in, as the original's state was: an int narrowed into one.
#pragma once

#include <cstdint>

namespace kv {

// `value` as a 16-bit word; the programs' values always fit, a screen
// being at most 999 cells across.
constexpr std::int16_t narrow(int value) { return static_cast<std::int16_t>(value); }

}  // namespace kv
