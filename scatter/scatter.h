// scatter: the screen dissolves cell by cell in random order, then the
// initials "KV" sparkle in random colours at random places, in cycles until
// a key is pressed. It fills the screen it is given and starts over when
// the screen is resized.
#pragma once

#include <array>
#include <cstdint>

#include "toolkit/services/services.h"

namespace kv::scatter {

constexpr int kSparkleSteps = 100;
constexpr unsigned kSparkleDelay = 32000;  // busy-delay counts per sparkle step
constexpr int kInitialsChance = 30;        // in 100
constexpr int kColours = 7;                // colour numbers 1 to 7

// The smallest screen drawn on: the two initials side by side on one row.
constexpr int kSmallestRows = 1;
constexpr int kSmallestColumns = 2;

constexpr int kMostCells = kMostScreenRows * kMostScreenColumns;

// Everything the program keeps, owned by run().
struct State {
  // The screen of this start; cells is also the dissolve steps per cycle.
  int rows = 0;
  int columns = 0;
  int cells = 0;
  // One flag per cell of the screen, row-major: 1 once the cell has been
  // blanked in this cycle. Only the first `cells` flags are used.
  std::array<std::uint8_t, kMostCells> cleared_cells{};
  bool key_flag = false;  // a poll has reported a key or a resize
};

// Takes the screen's size from `io` for a new start.
void start_screen(Services& io, State& state);
// True when a screen of that size is big enough for the initials.
bool fits(int rows, int columns);
// Clears the flags of the screen's cells, and no others, for a new cycle.
void start_cycle(State& state);

// Blanks one cell not yet blanked in this cycle. When the drawn cell is taken
// it draws a fresh start and walks forward (wrapping) to the first free cell.
// Each cell index is drawn with random_below(cells): one value of the
// generator up to 32768 cells, two on a bigger screen.
void dissolve_step(Services& io, State& state);

// Sets a random colour, picks a place where both initials fit, pauses, and
// with a chance of 30 in 100 writes the initials there.
void sparkle_step(Services& io, State& state);

// Seeds the generator from the clock and runs cycles until a key; a resize
// clears the screen and starts over at the new size. Reads the key and
// returns the exit status 0.
int run(Services& io);

}  // namespace kv::scatter
