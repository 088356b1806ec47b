#include "bounce/bounce.h"

#include "toolkit/console/escape.h"
#include "toolkit/console/screens.h"
#include "toolkit/services/narrow.h"

namespace kv::bounce {
namespace {

// Column and row change of each direction code; rows count downwards.
constexpr std::int16_t kColumnChange[4] = {1, 1, -1, -1};
constexpr std::int16_t kRowChange[4] = {-1, 1, 1, -1};

std::int16_t add(std::int16_t value, int change) { return narrow(value + change); }

// Both walker variants: they differ only in the row change at a turn.
void step_walker(Services& io, std::int16_t& row, std::int16_t& column, std::int16_t& heading,
                 int turn_change) {
  const auto last_column = narrow(io.columns());
  move_cursor(io, row, column);
  io.put_text(" ");
  if (heading != 0) {
    column = add(column, -1);
    if (column < 1) {
      column = 1;
      row = add(row, turn_change);
      heading = 0;
    }
  } else {
    column = add(column, 1);
    if (column > last_column) {
      column = last_column;
      row = add(row, turn_change);
      heading = 1;
    }
  }
  draw_walker(io, row, column, heading);
}

// The edge test's new direction from the parity of one random value.
std::int16_t by_parity(Services& io, std::int16_t even, std::int16_t odd) {
  return io.random_next() % 2 == 0 ? even : odd;
}

}  // namespace

bool fits(int rows, int columns) { return rows >= kFewestRows && columns >= kFewestColumns; }

int right_edge(int columns) { return columns - kRightMargin; }

int wipe_steps(int rows, int columns) { return (rows * columns + 1) / 2; }

State initial_state(int rows, int columns) {
  const auto bottom = narrow(rows);
  const auto last = narrow(columns);
  const auto right = narrow(right_edge(columns));
  const auto centre_column = narrow((1 + right) / 2);
  const auto centre_row = narrow((1 + bottom) / 2);
  return {
      {{1, 1, 0}, {bottom, last, 1}},
      {
          {1, bottom, 2, 0, 0},                  // red, up-right
          {right, bottom, 3, 0, 3},              // magenta, up-left
          {1, 1, 4, 0, 1},                       // green, down-right
          {right, 1, 5, 0, 2},                   // cyan, down-left
          {centre_column, centre_row, 6, 0, 3},  // yellow, up-left
      },
  };
}

void draw_walker(Services& io, std::int16_t row, std::int16_t column, std::int16_t heading) {
  move_cursor(io, row, column);
  if (column % 2 != 0) {
    io.put_text("-");
  } else {
    io.put_text(heading == 0 ? "<" : ">");
  }
}

void step_walker_down(Services& io, std::int16_t& row, std::int16_t& column,
                      std::int16_t& heading) {
  step_walker(io, row, column, heading, 1);
}

void step_walker_up(Services& io, std::int16_t& row, std::int16_t& column,
                    std::int16_t& heading) {
  step_walker(io, row, column, heading, -1);
}

void draw_bouncer(Services& io, Bouncer& bouncer) {
  move_cursor(io, bouncer.row, bouncer.column);
  set_colour(io, bouncer.colour);
  if (bouncer.blink == 0) {
    io.put_text("@\\@");
    bouncer.blink = 1;
  } else {
    io.put_text("-\\-");
    bouncer.blink = 0;
  }
}

// Erases the figure, turns it at an edge and moves it one cell diagonally.
// Each edge test that holds draws one random value, a later test overriding
// an earlier one; a corner then forces the one diagonal out of it. The
// number and order of the draws fix every run's sequence of bounces.
void step_bouncer(Services& io, Bouncer& bouncer) {
  move_cursor(io, bouncer.row, bouncer.column);
  io.put_text("   ");
  const int bottom = io.rows();
  const int right = right_edge(io.columns());
  const std::int16_t row = bouncer.row;
  const std::int16_t column = bouncer.column;
  if (row == 1) bouncer.direction = by_parity(io, 1, 2);
  if (row == bottom) bouncer.direction = by_parity(io, 0, 3);
  if (column == 1) bouncer.direction = by_parity(io, 1, 0);
  if (column == right) bouncer.direction = by_parity(io, 3, 2);
  if (column == 1 && row == 1) bouncer.direction = 1;
  if (column == right && row == 1) bouncer.direction = 2;
  if (column == 1 && row == bottom) bouncer.direction = 0;
  if (column == right && row == bottom) bouncer.direction = 3;
  bouncer.column = add(bouncer.column, kColumnChange[bouncer.direction]);
  bouncer.row = add(bouncer.row, kRowChange[bouncer.direction]);
  draw_bouncer(io, bouncer);
}

std::int16_t run_wipe(Services& io, State& state) {
  const State start = initial_state(io.rows(), io.columns());
  Walker& first = state.walkers[0];
  Walker& second = state.walkers[1];
  first = start.walkers[0];
  second = start.walkers[1];
  draw_walker(io, first.row, first.column, first.heading);
  draw_walker(io, second.row, second.column, second.heading);
  const int steps = wipe_steps(io.rows(), io.columns());
  for (int step = 0; step < steps; ++step) {
    if (io.key_pressed()) return 1;
    step_walker_down(io, first.row, first.column, first.heading);
    step_walker_up(io, second.row, second.column, second.heading);
    io.busy_delay(kWipeDelay);
  }
  clear_screen(io);
  return 0;
}

std::int16_t run_bounce(Services& io, State& state) {
  for (Bouncer& bouncer : state.bouncers) draw_bouncer(io, bouncer);
  for (;;) {
    for (Bouncer& bouncer : state.bouncers) {
      if (io.key_pressed()) return 1;
      step_bouncer(io, bouncer);
      io.busy_delay(kBounceDelay);
    }
  }
}

// Each start, the first and every one after a resize, runs the two phases
// on the screen as it is then; a screen too small to draw on is blanked
// and waited on. The generator is never seeded, so a start-over goes on
// with its sequence. A key ends the program whenever it is seen.
int run(Services& io) {
  State state{};
  return draw_on_each_screen(io, fits, [&] {
    state = initial_state(io.rows(), io.columns());
    // A key seen in the wipe leaves the partly swept screen and sets no colour.
    if (run_wipe(io, state) == 0) {
      run_bounce(io, state);
      set_colour(io, 7);
    }
  });
}

}  // namespace kv::bounce
