#include "tools/pictures/pictures.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "harness/glyphs.h"
#include "tools/pictures/svg.h"

namespace kv::pictures {
namespace {

constexpr ScreenSize standard{24, 80};
constexpr ScreenSize wide{36, 132};

// The bytes duel writes for a meeting's call, and those of a cleared screen.
constexpr const char* call = testing::kCallSjis.data();
constexpr const char* cleared = "\x1b[2J";

std::string title_of(const char* program, ScreenSize size, const char* what) {
  return std::string(program) + ", " + what + ", " + std::to_string(size.columns) + " by " +
         std::to_string(size.rows);
}

}  // namespace

const DisplayProgram& program_named(std::string_view name) {
  for (const DisplayProgram& program : display_programs) {
    if (name == program.name) return program;
  }
  throw std::out_of_range("no display program " + std::string(name) + " in this build");
}

// spiral: the chain turning the corner of its seventh ring; duel: both
// letters on their row, then the second throw of their first meeting (on a
// wide screen, whose chances differ, the first throw);
// bounce: the figures a few seconds after the sweep; scatter: the end of
// the second sparkle phase (a dissolve takes about 1 s for each 80 by 24,
// a sparkle phase 0.85 s).
const Still stills[] = {
    {"spiral.svg", "spiral", standard, {nullptr, 0.0, 16.28}},
    {"spiral-wide.svg", "spiral", wide, {nullptr, 0.0, 16.28}},
    {"duel.svg", "duel", standard, {call, -3.0}},
    {"duel-meeting.svg", "duel", standard, {call, 4.5}},
    {"duel-wide.svg", "duel", wide, {call, 1.5}},
    {"bounce.svg", "bounce", standard, {cleared, 3.0}},
    {"bounce-wide.svg", "bounce", wide, {cleared, 3.0}},
    {"scatter.svg", "scatter", standard, {nullptr, 1.7, 1.9}},
    {"scatter-wide.svg", "scatter", wide, {nullptr, 1.7, 1.9}},
};
const std::size_t still_count = std::size(stills);

// duel: its wipe and the letters' first steps, then a cut to its first
// meeting: the hands and the call, a draw, and the second throw decided.
const Animation animations[] = {
    {"spiral-animated.svg", "spiral", standard, {{{nullptr, 0.0}, 8.0}}},
    {"duel-animated.svg", "duel", standard, {{{nullptr, 0.0}, 5.0}, {{call, -1.0}, 8.0}}},
    {"bounce-animated.svg", "bounce", standard, {{{cleared, -2.5}, 6.0}}},
    {"scatter-animated.svg", "scatter", standard, {{{nullptr, 0.0}, 6.0}}},
};
const std::size_t animation_count = std::size(animations);

std::int64_t moment_of(const DisplayProgram& program, ScreenSize size, const Moment& moment) {
  const double seconds =
      moment.seconds + moment.area_seconds * (size.rows * size.columns) / (24.0 * 80.0);
  std::int64_t at = moment_ns(program, size, moment.after, seconds);
  return at < 0 ? 0 : at;
}

namespace {

std::int64_t length_of(const Window& window) {
  return static_cast<std::int64_t>(window.seconds * 1e9);
}

}  // namespace

std::int64_t length_of(const Animation& animation) {
  std::int64_t length = 0;
  for (const Window& window : animation.windows) length += length_of(window);
  return length;
}

std::vector<Frame> frames_of(const Animation& animation) {
  const DisplayProgram& program = program_named(animation.program);
  std::vector<Frame> frames;
  std::int64_t shown = 0;  // the animation's time at the window's start
  for (const Window& window : animation.windows) {
    const std::int64_t begin = moment_of(program, animation.size, window.from);
    const std::int64_t length = length_of(window);
    play(program, animation.size, begin, begin + length - frame_ns, frame_ns,
         [&](std::int64_t at, const Grid& grid) { frames.push_back({shown + at - begin, grid}); });
    shown += length;
  }
  return frames;
}

std::vector<PictureFile> all_pictures() {
  std::vector<PictureFile> files;
  for (const Still& still : stills) {
    const DisplayProgram& program = program_named(still.program);
    Grid grid = screen_at(program, still.size, moment_of(program, still.size, still.at));
    files.push_back({still.file, still_svg(grid, title_of(program.name, still.size, "still"))});
  }
  for (const Animation& animation : animations) {
    const DisplayProgram& program = program_named(animation.program);
    files.push_back({animation.file,
                     animation_svg(frames_of(animation), length_of(animation),
                                   title_of(program.name, animation.size, "a few seconds"))});
  }
  return files;
}

bool draw_pictures(const char* directory) {
  for (const PictureFile& picture : all_pictures()) {
    std::string path = std::string(directory) + "/" + picture.name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << picture.contents;
    if (!file.flush()) {
      std::fprintf(stderr, "kv_pictures: cannot write %s\n", path.c_str());
      return false;
    }
    std::printf("%s %zu bytes\n", path.c_str(), picture.contents.size());
  }
  return true;
}

}  // namespace kv::pictures
