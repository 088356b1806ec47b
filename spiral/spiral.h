// The spiral display: a chain of seven coloured characters crawls along the
// screen edges in an inward rectangular spiral, blanking every cell it
// leaves, then starts again from a random corner until a key is pressed.
#pragma once

#include <cstdint>

#include "toolkit/services/services.h"

namespace kv::spiral {

inline constexpr int crawler_count = 7;

// Crawler k is drawn with byte k; 0xA5 is the half-width katakana middle dot.
inline constexpr char crawler_glyphs[] = "@****:\xA5";

// The crawler table: nine parallel arrays indexed by crawler number. Each
// crawler has its own rectangle (the four bounds), which narrows by one on
// the side it has just finished at every turn.
struct SpiralState {
  std::int16_t colour[crawler_count];
  std::int16_t column_step[crawler_count];
  std::int16_t right_bound[crawler_count];
  std::int16_t left_bound[crawler_count];
  std::int16_t column[crawler_count];
  std::int16_t row_step[crawler_count];
  std::int16_t bottom_bound[crawler_count];
  std::int16_t top_bound[crawler_count];
  std::int16_t row[crawler_count];
};

// One row of the set-up table: the direction of the first edge and where
// crawler k starts, `first_column` + k * `column_per_crawler` and likewise
// for the row. Crawler 6 lies on the corner cell, crawler 0 six cells ahead.
struct SetUp {
  std::int16_t column_step;
  std::int16_t row_step;
  std::int16_t first_column;
  std::int16_t column_per_crawler;
  std::int16_t first_row;
  std::int16_t row_per_crawler;
};

inline constexpr int set_up_count = 4;
extern const SetUp set_ups[set_up_count];

// Puts every crawler at the start of set-up `number` with the full screen
// as its rectangle. The colours are left as they are.
void set_up_crawlers(SpiralState& state, int number);

// Starts a pass: draws the set-up number and one colour for each crawler
// (eight values in all), makes crawler 0 white and places the chain.
void start_pass(Services& io, SpiralState& state);

// One step of all seven crawlers after up to 100 key polls. Returns 1 to go
// on, 0 when a key is pending or the spiral has closed and the centre wipe
// has run.
int spiral_step(Services& io, SpiralState& state);

// Blanks rows 12 and 13 cell by cell, stopping before the next cell as soon
// as a key is pending. Returns 0.
int centre_wipe(Services& io);

// The main routine: seeds the generator once from the clock and runs passes
// until a key ends one; reads that key and returns the exit status, 0.
int run(Services& io);

}  // namespace kv::spiral
