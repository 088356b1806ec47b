// The spiral display: a chain of seven coloured characters crawls along the
// screen edges in an inward rectangular spiral, blanking every cell it
// leaves, then starts again from a random corner until a key is pressed.
#pragma once

#include <cstdint>

#include "toolkit/services/services.h"

namespace kv::spiral {

inline constexpr int kCrawlerCount = 7;

// The chain lies on the first edge of its spiral, so both sides of the
// screen must hold all seven crawlers; a smaller screen is left blank.
inline constexpr int kSmallestSide = kCrawlerCount;

// Crawler k is drawn with byte k; 0xA5 is the half-width katakana middle dot,
// which the last crawler draws through its stand-ins where the font lacks it.
inline constexpr char kCrawlerGlyphs[] = "@****:\xA5";
inline constexpr int kDotCrawler = kCrawlerCount - 1;
static_assert(kCrawlerGlyphs[kDotCrawler] == kMiddleDot.katakana[0]);

// The crawler table: nine parallel arrays indexed by crawler number. Each
// crawler has its own rectangle (the four bounds), which narrows by one on
// the side it has just finished at every turn.
struct SpiralState {
  std::int16_t colour[kCrawlerCount];
  std::int16_t column_step[kCrawlerCount];
  std::int16_t right_bound[kCrawlerCount];
  std::int16_t left_bound[kCrawlerCount];
  std::int16_t column[kCrawlerCount];
  std::int16_t row_step[kCrawlerCount];
  std::int16_t bottom_bound[kCrawlerCount];
  std::int16_t top_bound[kCrawlerCount];
  std::int16_t row[kCrawlerCount];
};

// One row of the set-up table: the direction of the first edge and the
// corner where it begins. Crawler 6 lies on that corner cell and crawler k
// 6 - k cells ahead of it, so every crawler follows the one before it.
struct SetUp {
  std::int16_t column_step;
  std::int16_t row_step;
  bool corner_at_right;
  bool corner_at_bottom;
};

inline constexpr int kSetUpCount = 4;
extern const SetUp kSetUps[kSetUpCount];

// True when a screen of rows by columns is big enough to draw on.
bool fits(int rows, int columns);

// Puts every crawler at the start of set-up `number` on a screen of rows by
// columns, with the whole screen as its rectangle. The colours are left as
// they are.
void set_up_crawlers(SpiralState& state, int number, int rows, int columns);

// Starts a pass on the screen `io` draws on: draws the set-up number and
// one colour for each crawler (eight values in all), makes crawler 0 white
// and places the chain.
void start_pass(Services& io, SpiralState& state);

// The lines the centre wipe blanks, `first` to `last`: whole rows, left to
// right, or on a screen taller than it is wide whole columns, top to bottom.
struct CentreBand {
  bool rows;
  int first;
  int last;
};
CentreBand centre_band(int rows, int columns);

// One step of all seven crawlers after up to 100 key polls. Returns 1 to go
// on, 0 when the pass is over: a key is pending, or the spiral has closed
// and the centre wipe has run (to its end or to a key). The caller's next
// key poll tells the two apart.
int spiral_step(Services& io, SpiralState& state);

// Blanks the centre band cell by cell, stopping before the next cell as
// soon as a key is pending.
void centre_wipe(Services& io);

// The main routine: seeds the generator once from the clock and runs passes
// until a key ends one; reads that key and returns the exit status, 0. A
// resize clears the screen and starts over at the new size.
int run(Services& io);

}  // namespace kv::spiral
