#include "tools/pictures/recording.h"

#include <string>
#include <string_view>

#include "tools/pictures/paced_host.h"
#include "tools/pictures/session.h"
#include "toolkit/posix/terminal_session.h"

namespace kv::pictures {
namespace {

// Every run starts at the same time of day, so every run seeds alike.
constexpr TimeRecord start_time{21, 7, 42, 50};

// Thrown from the host to leave a program in the middle of its run.
struct Stop {};

std::string command_of(const DisplayProgram& program) {
  return std::string("kv-") + program.name;
}

}  // namespace

Grid grid_of(const testing::ScreenModel& screen) {
  Grid grid;
  grid.rows = screen.rows();
  grid.columns = screen.columns();
  grid.cells.reserve(static_cast<std::size_t>(grid.rows * grid.columns));
  for (int row = 1; row <= grid.rows; ++row) {
    for (int column = 1; column <= grid.columns; ++column) {
      testing::Cell cell = screen.cell(row, column);
      if (cell.text == " ") cell.text.clear();  // a space and an erased cell look alike
      grid.cells.push_back(cell);
    }
  }
  return grid;
}

bool same_cell(const testing::Cell& a, const testing::Cell& b) {
  return a.text == b.text && a.background == b.background && a.width == b.width &&
         (a.text.empty() || a.foreground == b.foreground);
}

std::int64_t moment_ns(const DisplayProgram& program, ScreenSize size, const char* text,
                       double seconds, std::int64_t limit_ns) {
  const auto offset = static_cast<std::int64_t>(seconds * 1e9);
  if (text == nullptr) return offset;
  PacedHost host(size, start_time);
  std::int64_t found = -1;
  host.on_send = [&] {
    if (host.elapsed_ns() > limit_ns) throw Stop{};
  };
  // A text split over two writes is not looked for: the programs write
  // each of theirs at once.
  host.on_write = [&](const char* bytes, std::size_t count) {
    if (std::string_view(bytes, count).find(text) != std::string_view::npos) {
      found = host.elapsed_ns();
      throw Stop{};
    }
  };
  host.sink = [](const char*, std::size_t) {};
  Services io(host);
  try {
    program.run(io);
  } catch (const Stop&) {
  }
  return found < 0 ? -1 : found + offset;
}

void play(const DisplayProgram& program, ScreenSize size, std::int64_t begin_ns,
          std::int64_t end_ns, std::int64_t step_ns,
          const std::function<void(std::int64_t, const Grid&)>& look) {
  testing::ScreenModel screen(size.rows, size.columns);
  screen.feed_utf8(shell_session(size.rows, size.columns, command_of(program).c_str()));
  screen.feed_utf8(kProgramOnBlack);  // what the terminal host sends first
  PacedHost host(size, start_time);
  std::int64_t next = begin_ns;
  // The screen at a moment holds what was written before the sending that
  // follows it.
  host.on_send = [&] {
    while (next <= end_ns && host.elapsed_ns() > next) {
      look(next, grid_of(screen));
      next += step_ns;
    }
    if (next > end_ns) throw Stop{};
  };
  host.sink = [&](const char* bytes, std::size_t count) {
    screen.feed_sjis(std::string_view(bytes, count));
  };
  Services io(host);
  try {
    program.run(io);
  } catch (const Stop&) {
  }
}

Grid screen_at(const DisplayProgram& program, ScreenSize size, std::int64_t moment) {
  Grid shown;
  play(program, size, moment, moment, 1, [&](std::int64_t, const Grid& grid) { shown = grid; });
  return shown;
}

}  // namespace kv::pictures
