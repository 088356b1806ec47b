#include "scatter/scatter.h"

#include "toolkit/console/escape.h"

namespace kv::scatter {

void dissolve_step(Services& io, State& state) {
  auto& cleared = state.cleared_cells;
  int cell = io.random_next() % kCells;
  if (cleared[static_cast<std::size_t>(cell)] != 0) {
    cell = io.random_next() % kCells;
    // At most kCells probes, the fresh start being the first.
    for (int probe = 1; probe < kCells && cleared[static_cast<std::size_t>(cell)] != 0; ++probe) {
      cell = (cell + 1) % kCells;
    }
  }
  cleared[static_cast<std::size_t>(cell)] = 1;
  move_cursor(io, cell / kColumns + 1, cell % kColumns + 1);
  io.put_text(" ");
}

void sparkle_step(Services& io, State& /*state*/) {
  set_colour(io, io.random_next() % 7 + 1);
  int column = io.random_next() % (kColumns - 1) + 1;  // both initials fit on the row
  int row = io.random_next() % kRows + 1;
  io.busy_delay(kSparkleDelay);
  if (io.random_next() % 100 < kInitialsChance) {
    move_cursor(io, row, column);
    io.put_text("KV");
  }
}

int run(Services& io) {
  State state;
  TimeRecord clock;
  io.read_clock(clock);
  io.random_seed(static_cast<unsigned>(clock.second) * clock.minute);
  while (!state.key_flag) {
    state.cleared_cells.fill(0);
    for (int step = 0; step < kCells; ++step) {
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
  io.read_key();
  return 0;
}

}  // namespace kv::scatter
