// The README's pictures: which moments of which program, and drawing them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/host/pacer.h"
#include "tools/pictures/recording.h"

namespace kv::pictures {

// A moment of a run: `seconds`, and `area_seconds` for each 80 by 24 of
// the screen's area (the time of sweeps over the whole screen), after the
// first writing of `after` (nullptr: after the start).
struct Moment {
  const char* after;
  double seconds;
  double area_seconds = 0;
};

// A still: the screen at one moment.
struct Still {
  const char* file;
  const char* program;  // a display program's name
  ScreenSize size;
  Moment at;
};

// A stretch of a run: `seconds` of it from a moment on.
struct Window {
  Moment from;
  double seconds;
};

// An animation: the screens of one run over its windows, one after the
// other (a cut between two), at the host's frame rate.
struct Animation {
  const char* file;
  const char* program;
  ScreenSize size;
  std::vector<Window> windows;
};

// The display program of the build named `name`; throws std::out_of_range
// when there is none, so that a picture of a program taken away is noticed.
const DisplayProgram& program_named(std::string_view name);

extern const Still stills[];
extern const std::size_t still_count;
extern const Animation animations[];
extern const std::size_t animation_count;

// The time between two frames of an animation: the stretch over which the
// terminal host gathers output before it sends it.
inline constexpr std::int64_t frame_ns = pace::kSlackNs;

std::int64_t moment_of(const DisplayProgram& program, ScreenSize size, const Moment& moment);

// The screens of an animation, from 0, and its length.
std::vector<Frame> frames_of(const Animation& animation);
std::int64_t length_of(const Animation& animation);

// One picture file: its name in docs/pictures and its contents.
struct PictureFile {
  std::string name;
  std::string contents;
};

std::vector<PictureFile> all_pictures();

// Writes every picture into `directory`, printing each path; false when one
// cannot be written.
bool draw_pictures(const char* directory);

}  // namespace kv::pictures
