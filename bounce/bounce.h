// bounce: two walkers sweep the screen blank line by line, then five
// coloured three-character figures bounce diagonally between the edges
// until a key is pressed.
#pragma once

#include <cstdint>

#include "toolkit/services/services.h"

namespace kv::bounce {

// A one-character walker of the wipe phase. `heading` 0 moves right
// (towards column 80), nonzero moves left.
struct Walker {
  std::int16_t row;
  std::int16_t column;
  std::int16_t heading;
};

// A three-character figure of the bounce phase. The column comes before the
// row here, though every screen call takes the row first. `blink` 0 means the
// next drawing shows "@\@", nonzero "-\-"; `direction` is 0 up-right,
// 1 down-right, 2 down-left, 3 up-left.
struct Bouncer {
  std::int16_t column;
  std::int16_t row;
  std::int16_t colour;
  std::int16_t blink;
  std::int16_t direction;
};

constexpr int kWalkerCount = 2;
constexpr int kBouncerCount = 5;
constexpr int kWipeSteps = 960;
constexpr unsigned kWipeDelay = 32000;
constexpr unsigned kBounceDelay = 60000;
// The glyph spans columns `column` to `column` + 2, so it stops at 78.
constexpr std::int16_t kRightmostColumn = 76;
constexpr std::int16_t kBottomRow = 24;

// Everything the program keeps; the main routine owns one, copied from
// `initial_state`, so every run starts from the same values.
struct State {
  Walker walkers[kWalkerCount];  // first works down, second up
  Bouncer bouncers[kBouncerCount];
};

inline constexpr State initial_state = {
    {{1, 1, 0}, {24, 80, 1}},
    {
        {1, 24, 2, 0, 0},   // red, up-right
        {76, 24, 3, 0, 3},  // magenta, up-left
        {1, 1, 4, 0, 1},    // green, down-right
        {76, 1, 5, 0, 2},   // cyan, down-left
        {38, 12, 6, 0, 3},  // yellow, up-left
    },
};

void draw_walker(Services& io, std::int16_t row, std::int16_t column, std::int16_t heading);
// Erase the walker, move it one cell (turning onto the next row at columns
// 1 and 80) and redraw it; down turns onto the row below, up the row above.
void step_walker_down(Services& io, std::int16_t& row, std::int16_t& column, std::int16_t& heading);
void step_walker_up(Services& io, std::int16_t& row, std::int16_t& column, std::int16_t& heading);

void draw_bouncer(Services& io, Bouncer& bouncer);
void step_bouncer(Services& io, Bouncer& bouncer);

// The wipe phase: 1 when a key ended it, 0 when the screen was swept and cleared.
std::int16_t run_wipe(Services& io, State& state);
// The bounce phase: runs until a key, then returns 1.
std::int16_t run_bounce(Services& io, State& state);

// The whole program; the exit status is always 0.
int run(Services& io);

}  // namespace kv::bounce
