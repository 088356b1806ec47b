#include "spiral/spiral.h"

#include "toolkit/console/escape.h"
#include "toolkit/console/screens.h"
#include "toolkit/services/narrow.h"

namespace kv::spiral {
namespace {

constexpr int kPollsPerStep = 100;
constexpr int kWhite = 7;
constexpr int kColourChoices = 7;  // a crawler's colour is drawn from 1 to 7

// On a screen whose sides differ by this much or less the chain is still
// curled round its last turns when the spiral closes.
constexpr int kCurledDifference = 2;

// The turn tests, in order, each on what the ones before it left. Each one
// puts the crawler on the second cell of the next edge and narrows its own
// rectangle on the side it has just finished.
void turn(SpiralState& s, int k) {
  if (s.column[k] > s.right_bound[k] && s.row[k] == s.top_bound[k]) {
    s.column[k] = s.right_bound[k];
    s.top_bound[k] = narrow(s.top_bound[k] + 1);
    s.row[k] = s.top_bound[k];
    s.column_step[k] = 0;
    s.row_step[k] = 1;
  }
  if (s.column[k] == s.right_bound[k] && s.row[k] > s.bottom_bound[k]) {
    s.right_bound[k] = narrow(s.right_bound[k] - 1);
    s.column[k] = s.right_bound[k];
    s.row[k] = s.bottom_bound[k];
    s.column_step[k] = -1;
    s.row_step[k] = 0;
  }
  if (s.column[k] < s.left_bound[k] && s.row[k] == s.bottom_bound[k]) {
    s.column[k] = s.left_bound[k];
    s.bottom_bound[k] = narrow(s.bottom_bound[k] - 1);
    s.row[k] = s.bottom_bound[k];
    s.column_step[k] = 0;
    s.row_step[k] = -1;
  }
  if (s.column[k] == s.left_bound[k] && s.row[k] < s.top_bound[k]) {
    s.left_bound[k] = narrow(s.left_bound[k] + 1);
    s.column[k] = s.left_bound[k];
    s.row[k] = s.top_bound[k];
    s.column_step[k] = 1;
    s.row_step[k] = 0;
  }
}

}  // namespace

// Set-up 3 climbs the first column from the bottom-left corner, crawler 6
// on the corner cell and crawler 0 six cells above it, so the chain stays
// whole like the others.
const SetUp kSetUps[kSetUpCount] = {
    {+1, 0, false, false},  // top row from the left, moving right
    {0, +1, true, false},   // last column from the top, moving down
    {-1, 0, true, true},    // bottom row from the right, moving left
    {0, -1, false, true},   // first column from the bottom, moving up
};

bool fits(int rows, int columns) { return rows >= kSmallestSide && columns >= kSmallestSide; }

void set_up_crawlers(SpiralState& state, int number, int rows, int columns) {
  const SetUp& set_up = kSetUps[number];
  int corner_row = set_up.corner_at_bottom ? rows : 1;
  int corner_column = set_up.corner_at_right ? columns : 1;
  for (int k = 0; k < kCrawlerCount; ++k) {
    int ahead = kCrawlerCount - 1 - k;
    state.right_bound[k] = narrow(columns);
    state.left_bound[k] = 1;
    state.bottom_bound[k] = narrow(rows);
    state.top_bound[k] = 1;
    state.column_step[k] = set_up.column_step;
    state.row_step[k] = set_up.row_step;
    state.column[k] = narrow(corner_column + ahead * set_up.column_step);
    state.row[k] = narrow(corner_row + ahead * set_up.row_step);
  }
}

void start_pass(Services& io, SpiralState& state) {
  int number = io.random_next() % kSetUpCount;
  for (int k = 0; k < kCrawlerCount; ++k) {
    state.colour[k] = narrow(io.random_next() % kColourChoices + 1);
  }
  state.colour[0] = kWhite;  // drawn above all the same, so every pass takes eight values
  set_up_crawlers(state, number, io.rows(), io.columns());
}

// The spiral closes on the middle line of the shorter side (one of the two
// middle lines when it is even), and the chain's tail lies on the line
// next to it, on one side or the other depending on the corner it started
// from; on a nearly square screen the curled chain reaches one line further.
CentreBand centre_band(int rows, int columns) {
  bool across = rows <= columns;
  int short_side = across ? rows : columns;
  int long_side = across ? columns : rows;
  int first = short_side / 2;
  int last = first + 1;
  if (short_side % 2 == 1) {
    last += 1;
  } else if (long_side - short_side <= kCurledDifference) {
    first -= 1;
    last += 1;
  }
  return {across, first, last};
}

void centre_wipe(Services& io) {
  CentreBand band = centre_band(io.rows(), io.columns());
  int length = band.rows ? io.columns() : io.rows();
  for (int line = band.first; line <= band.last; ++line) {
    for (int along = 1; along <= length; ++along) {
      if (io.key_pressed()) return;
      if (band.rows) {
        move_cursor(io, line, along);
      } else {
        move_cursor(io, along, line);
      }
      io.put_text(" ");
    }
  }
}

int spiral_step(Services& io, SpiralState& state) {
  for (int poll = 0; poll < kPollsPerStep; ++poll) {
    if (io.key_pressed()) return 0;
  }
  for (int k = 0; k < kCrawlerCount; ++k) {
    move_cursor(io, state.row[k], state.column[k]);
    io.put_text(" ");
    if (state.right_bound[k] - state.left_bound[k] == 0 ||
        state.bottom_bound[k] - state.top_bound[k] == 0) {
      centre_wipe(io);
      return 0;
    }
    state.column[k] = narrow(state.column[k] + state.column_step[k]);
    state.row[k] = narrow(state.row[k] + state.row_step[k]);
    turn(state, k);
    set_colour(io, state.colour[k]);
    move_cursor(io, state.row[k], state.column[k]);
    if (k == kDotCrawler) {
      io.put_glyph(kMiddleDot);
    } else {
      io.print("%c", kCrawlerGlyphs[k]);
    }
  }
  return 1;
}

namespace {

// Runs passes until a key poll reports a key or a resize.
void run_passes(Services& io, SpiralState& state) {
  for (;;) {
    start_pass(io, state);
    while (spiral_step(io, state) == 1) {
    }
    if (io.key_pressed()) return;
  }
}

}  // namespace

int run(Services& io) {
  io.seed_from_clock();
  SpiralState state{};
  return draw_on_each_screen(io, fits, [&] { run_passes(io, state); });
}

}  // namespace kv::spiral
