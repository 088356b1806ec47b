// Running a display program on the paced host from the shell session, and
// the screens it shows along the way.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "display_programs.h"
#include "harness/screen_model.h"
#include "toolkit/services/services.h"

namespace kv::pictures {

// The cells of a screen at one moment, row by row.
struct Grid {
  int rows = 0;
  int columns = 0;
  std::vector<testing::Cell> cells;
  const testing::Cell& at(int row, int column) const {
    return cells[static_cast<std::size_t>((row - 1) * columns + column - 1)];
  }
};

// One screen of an animation and the moment it appears, from 0.
struct Frame {
  std::int64_t at_ns;
  Grid screen;
};

Grid grid_of(const testing::ScreenModel& screen);
bool same_cell(const testing::Cell& a, const testing::Cell& b);

// The moment in a run when `text` is first written (nullptr: the start),
// then `seconds` later; -1 when the text is not written within `limit_ns`.
std::int64_t moment_ns(const DisplayProgram& program, ScreenSize size, const char* text,
                       double seconds, std::int64_t limit_ns = 300'000'000'000);

// Runs the program until `end_ns` of its time, handing `look` the screen at
// `begin_ns` and then every `step_ns` up to and including `end_ns`.
void play(const DisplayProgram& program, ScreenSize size, std::int64_t begin_ns,
          std::int64_t end_ns, std::int64_t step_ns,
          const std::function<void(std::int64_t, const Grid&)>& look);

// The screen at one moment.
Grid screen_at(const DisplayProgram& program, ScreenSize size, std::int64_t moment_ns);

}  // namespace kv::pictures
