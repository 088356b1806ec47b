// Screens as SVG: a still of one screen, and an animation that plays a
// series of screens by itself (CSS, no script), each frame holding only the
// cells that changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pictures/recording.h"

namespace kv::pictures {

// A cell is drawn 9 by 18 pixels.
inline constexpr int cell_width_px = 9;
inline constexpr int cell_height_px = 18;

// The colours a cell is drawn in, as "#rrggbb".
const char* foreground_colour(const testing::Cell& cell);
const char* background_colour(const testing::Cell& cell);

std::string still_svg(const Grid& screen, const std::string& title);

// Plays the frames over `length_ns`, then again from the first.
std::string animation_svg(const std::vector<Frame>& frames, std::int64_t length_ns,
                          const std::string& title);

}  // namespace kv::pictures
