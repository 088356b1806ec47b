// bounce: two walkers sweep the screen blank line by line, then five
// coloured three-character figures bounce diagonally between the edges
// until a key is pressed. It draws on the screen the services report and
// starts over when that screen is resized.
#pragma once

#include <cstdint>

#include "toolkit/services/services.h"

namespace kv::bounce {

// A one-character walker of the wipe phase. `heading` 0 moves right
// (towards the last column), nonzero moves left.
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
constexpr unsigned kWipeDelay = 32000;
constexpr unsigned kBounceDelay = 60000;
// A figure's left column stays this far inside the last column: the figure
// is three columns wide and leaves the last two columns of the screen free.
constexpr int kRightMargin = 4;
// A figure needs two rows and two left columns to move diagonally: on one
// row (or column) the tests of both opposite edges hold, and the later one
// would send it off the screen.
constexpr int kFewestRows = 2;
constexpr int kFewestColumns = kRightMargin + 2;

// Everything the program keeps; the main routine owns one, set up from
// `initial_state` at every start, so every run starts from the same values.
struct State {
  Walker walkers[kWalkerCount];  // first works down, second up
  Bouncer bouncers[kBouncerCount];
};

// True when the screen is big enough to draw on.
bool fits(int rows, int columns);
// The rightmost column a figure's left end reaches.
int right_edge(int columns);
// Step pairs of the wipe: each walker sweeps half the cells; with an odd
// number of cells both also take the middle one.
int wipe_steps(int rows, int columns);
// The walkers in the first and the last cell; the figures in the four
// corners of the field they move over and in its centre (towards the top
// left when the centre falls between cells).
State initial_state(int rows, int columns);

void draw_walker(Services& io, std::int16_t row, std::int16_t column, std::int16_t heading);
// Erase the walker, move it one cell (turning onto the next row at the
// first and the last column) and redraw it; down turns onto the row below,
// up onto the row above.
void step_walker_down(Services& io, std::int16_t& row, std::int16_t& column, std::int16_t& heading);
void step_walker_up(Services& io, std::int16_t& row, std::int16_t& column, std::int16_t& heading);

void draw_bouncer(Services& io, Bouncer& bouncer);
void step_bouncer(Services& io, Bouncer& bouncer);

// The wipe phase: 1 when a key poll reported something (the key or resize
// is left waiting), 0 when the screen was swept and cleared.
std::int16_t run_wipe(Services& io, State& state);
// The bounce phase: runs until a key poll reports something, then returns 1.
std::int16_t run_bounce(Services& io, State& state);

// The whole program; the exit status is always 0.
int run(Services& io);

}  // namespace kv::bounce
