#include "scatter/scatter.h"

#include <algorithm>
#include <cstring>

#include "toolkit/console/escape.h"
#include "toolkit/console/screens.h"

namespace kv::scatter {

void start_screen(Services& io, State& state) {
  state.rows = io.rows();
  state.columns = io.columns();
  state.cells = state.rows * state.columns;
  state.key_flag = false;
}

bool fits(int rows, int columns) { return rows >= kSmallestRows && columns >= kSmallestColumns; }

void start_cycle(State& state) {
  std::fill_n(state.cleared_cells.begin(), state.cells, std::uint8_t{0});
}

namespace {

// The first cell not yet blanked from `start` on, wrapping from the last
// cell to the first: at most `cells` probes, `start` being the first (with
// none free the walk ends on the cell before `start`). memchr does the
// walk, which late in a cycle on a big screen crosses thousands of cells.
int first_free_cell(const State& state, int start) {
  const std::uint8_t* flags = state.cleared_cells.data();
  const auto cells = static_cast<std::size_t>(state.cells);
  const auto from = static_cast<std::size_t>(start);
  const void* found = std::memchr(flags + from, 0, cells - from);
  if (found == nullptr) found = std::memchr(flags, 0, from);
  if (found == nullptr) return (start + state.cells - 1) % state.cells;
  return static_cast<int>(static_cast<const std::uint8_t*>(found) - flags);
}

}  // namespace

void dissolve_step(Services& io, State& state) {
  auto& cleared = state.cleared_cells;
  auto draw_cell = [&io, &state] {
    return static_cast<int>(io.random_below(static_cast<std::uint64_t>(state.cells)));
  };
  int cell = draw_cell();
  if (cleared[static_cast<std::size_t>(cell)] != 0) cell = first_free_cell(state, draw_cell());
  cleared[static_cast<std::size_t>(cell)] = 1;
  move_cursor(io, cell / state.columns + 1, cell % state.columns + 1);
  io.put_text(" ");
}

void sparkle_step(Services& io, State& state) {
  set_colour(io, io.random_next() % kColours + 1);
  int column = io.random_next() % (state.columns - 1) + 1;  // both initials fit on the row
  int row = io.random_next() % state.rows + 1;
  io.busy_delay(kSparkleDelay);
  if (io.random_next() % 100 < kInitialsChance) {
    move_cursor(io, row, column);
    io.put_text("KV");
  }
}

namespace {

// Dissolve and sparkle phases, each step after a key poll, until a poll
// reports a key or a resize.
void run_cycles(Services& io, State& state) {
  while (!state.key_flag) {
    start_cycle(state);
    for (int step = 0; step < state.cells; ++step) {
      if (io.key_pressed()) {
        state.key_flag = true;
        break;
      }
      dissolve_step(io, state);
    }
    for (int step = 0; step < kSparkleSteps && !state.key_flag; ++step) {
      if (io.key_pressed()) {
        state.key_flag = true;
        break;
      }
      sparkle_step(io, state);
    }
  }
}

}  // namespace

int run(Services& io) {
  // Static: a million flags for the largest screen, kept off the stack and
  // never touched beyond the screen in use.
  static State state;
  io.seed_from_clock();
  return draw_on_each_screen(io, fits, [&] {
    start_screen(io, state);
    run_cycles(io, state);
  });
}

}  // namespace kv::scatter
