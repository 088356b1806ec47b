#include "spiral/spiral.h"

#include "toolkit/console/escape.h"

namespace kv::spiral {
namespace {

constexpr int polls_per_step = 100;
constexpr int screen_columns = 80;
constexpr int screen_rows = 24;
constexpr int white = 7;

std::int16_t narrow(int value) { return static_cast<std::int16_t>(value); }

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

// Set-up 3 climbs column 1 from the bottom-left corner: crawler 6 on row 24,
// crawler 0 ahead of it on row 18, so the chain stays whole like the others.
const SetUp set_ups[set_up_count] = {
    {+1, 0, 7, -1, 1, 0},    // row 1, columns 7 to 1, moving right
    {0, +1, 80, 0, 7, -1},   // column 80, rows 7 to 1, moving down
    {-1, 0, 74, +1, 24, 0},  // row 24, columns 74 to 80, moving left
    {0, -1, 1, 0, 18, +1},   // column 1, rows 18 to 24, moving up
};

void set_up_crawlers(SpiralState& state, int number) {
  const SetUp& set_up = set_ups[number];
  for (int k = 0; k < crawler_count; ++k) {
    state.right_bound[k] = screen_columns;
    state.left_bound[k] = 1;
    state.bottom_bound[k] = screen_rows;
    state.top_bound[k] = 1;
    state.column_step[k] = set_up.column_step;
    state.row_step[k] = set_up.row_step;
    state.column[k] = narrow(set_up.first_column + k * set_up.column_per_crawler);
    state.row[k] = narrow(set_up.first_row + k * set_up.row_per_crawler);
  }
}

void start_pass(Services& io, SpiralState& state) {
  int number = io.random_next() % set_up_count;
  for (int k = 0; k < crawler_count; ++k) {
    state.colour[k] = narrow(io.random_next() % 7 + 1);
  }
  state.colour[0] = white;  // drawn above all the same, so every pass takes eight values
  set_up_crawlers(state, number);
}

int centre_wipe(Services& io) {
  for (int row = 12; row <= 13; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      if (io.key_pressed()) return 0;
      move_cursor(io, row, column);
      io.put_text(" ");
    }
  }
  return 0;
}

int spiral_step(Services& io, SpiralState& state) {
  for (int poll = 0; poll < polls_per_step; ++poll) {
    if (io.key_pressed()) return 0;
  }
  for (int k = 0; k < crawler_count; ++k) {
    move_cursor(io, state.row[k], state.column[k]);
    io.put_text(" ");
    if (state.right_bound[k] - state.left_bound[k] == 0 ||
        state.bottom_bound[k] - state.top_bound[k] == 0) {
      return centre_wipe(io);
    }
    state.column[k] = narrow(state.column[k] + state.column_step[k]);
    state.row[k] = narrow(state.row[k] + state.row_step[k]);
    turn(state, k);
    set_colour(io, state.colour[k]);
    move_cursor(io, state.row[k], state.column[k]);
    io.print("%c", crawler_glyphs[k]);
  }
  return 1;
}

int run(Services& io) {
  TimeRecord now;
  io.read_clock(now);
  io.random_seed(static_cast<unsigned>(now.second * now.minute));
  SpiralState state{};
  for (;;) {
    start_pass(io, state);
    while (spiral_step(io, state) == 1) {
    }
    if (io.key_pressed()) {
      io.read_key();
      return 0;
    }
  }
}

}  // namespace kv::spiral
