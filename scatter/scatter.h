// scatter: the screen dissolves cell by cell in random order, then the
// initials "KV" sparkle in random colours at random places, in cycles until
// a key is pressed.
#pragma once

#include <array>
#include <cstdint>

#include "toolkit/services/services.h"

namespace kv::scatter {

constexpr int kRows = 24;
constexpr int kColumns = 80;
constexpr int kCells = kRows * kColumns;  // also the dissolve steps per cycle
constexpr int kSparkleSteps = 100;
constexpr unsigned kSparkleDelay = 32000;  // busy-delay counts per sparkle step
constexpr int kInitialsChance = 30;        // in 100

// Everything the program keeps, owned by run().
struct State {
  // One flag per cell of rows 1 to 24, row-major: 1 once the cell has been
  // blanked in this cycle.
  std::array<std::uint8_t, kCells> cleared_cells{};
  bool key_flag = false;  // a poll has reported a key
};

// Blanks one cell not yet blanked in this cycle. When the drawn cell is taken
// it draws a fresh start and walks forward (wrapping) to the first free cell.
void dissolve_step(Services& io, State& state);

// Sets a random colour, picks a place, pauses, and with a chance of 30 in 100
// writes the initials there. It keeps nothing in `state`; it takes it so that
// both steps are driven the same way.
void sparkle_step(Services& io, State& state);

// Seeds the generator from the clock and runs cycles until a key; reads that
// key and returns the exit status 0.
int run(Services& io);

}  // namespace kv::scatter
