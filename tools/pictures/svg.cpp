/*
 * Turns grids of cells into SVG text. header opens the document and leaves its style element open,
 * so that a caller can add rules before closing it; cells_svg then draws a chosen part of a grid
 * as background paths and runs of text. A still is one grid drawn whole. An animation is its first
 * frame drawn whole, then a group for each later frame with the cells that differ from the frame
 * before, revealed by CSS at its moment. Groups stay visible and pile up until the cycle restarts,
 * so frames must come in order of time.
 */
#include "tools/pictures/svg.h"

#include <cstdio>
#include <map>

namespace kv::pictures {
namespace {

// The xterm palette; index 0 to 7 are the colours of codes 30 to 37.
constexpr const char* palette[16] = {
    "#000000", "#cd0000", "#00cd00", "#cdcd00", "#2f6fee", "#cd00cd", "#00cdcd", "#e5e5e5",
    "#7f7f7f", "#ff0000", "#00ff00", "#ffff00", "#5c5cff", "#ff00ff", "#00ffff", "#ffffff"};
constexpr const char* default_foreground = "#bfbfbf";
constexpr const char* default_background = "#101010";

// In the drawing's own units a cell is 1 wide and 2 high (9 by 18 pixels).
constexpr double font_size = 15.0 / cell_width_px;
// Text stands 5 pixels above the bottom of its cell: 2 - 5/9 = 1.444 units below the top. The font
// size is 15/9 = 1.667 units in the same way.
constexpr double baseline = 2.0 - 5.0 / cell_width_px;

// The class of a foreground colour: f0..f15, or fd for the default.
std::string fill_class(const testing::Cell& cell) {
  // These names must match the rules that header writes. Any number outside 0 to 15 falls back to
  // the default colour.
  if (cell.foreground >= 0 && cell.foreground < 16) return "f" + std::to_string(cell.foreground);
  return "fd";
}

// Keeps four significant digits and drops trailing zeros: 4.5 stays 4.5, 1.44444 becomes 1.444.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

// Goes over the text once, so the & of an entity just written is not escaped again. Quotes stay as
// they are because the results go between tags, not into attributes.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// One unit is 9 pixels both ways: 80 by 24 cells give a picture of 720 by 432 pixels over a
// viewBox of 80 by 48.
std::string header(const Grid& screen, const std::string& title) {
  const int width = screen.columns * cell_width_px;
  const int height = screen.rows * cell_height_px;
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                    std::to_string(screen.columns) + " " + std::to_string(2 * screen.rows) +
                    "\">\n<title>" + escaped(title) + "</title>\n<style>\ntext{font-family:"
                    "'DejaVu Sans Mono',Menlo,Consolas,'Noto Sans Mono CJK JP','MS Gothic',monospace;font-size:" +
                    number(font_size) + "px;text-anchor:middle;white-space:pre}\n";
  for (int i = 0; i < 16; ++i) out += ".f" + std::to_string(i) + "{fill:" + palette[i] + "}";
  out += std::string(".fd{fill:") + default_foreground + "}\n";
  return out;
}

// Draws the cells of `screen` for which `wanted(row, column)` holds: their
// backgrounds as one path for each colour (the default one too when
// `cover` is set, to paint over an earlier frame), then their characters,
// a run of one colour in a row as one text.
template <typename Wanted>
std::string cells_svg(const Grid& screen, bool cover, Wanted wanted) {
  // Gathered over the whole grid so that all backgrounds come before the texts; otherwise a cell's
  // background could cut off a glyph that reaches over from its neighbour.
  std::map<std::string, std::string> backgrounds;  // colour -> path
  std::string texts;
  for (int row = 1; row <= screen.rows; ++row) {
    for (int column = 1; column <= screen.columns;) {
      if (!wanted(row, column)) {
        ++column;
        continue;
      }
      const testing::Cell& cell = screen.at(row, column);
      const bool default_bg = cell.background < 0 || cell.background >= 16;
      int run = 1;
      while (column + run <= screen.columns && wanted(row, column + run) &&
             screen.at(row, column + run).background == cell.background) {
        ++run;
      }
      if (cover || !default_bg) {
        // A closed rectangle 2 units high: columns 4 to 8 of row 3 give "M3 4h5v2h-5z". Runs of
        // one colour are joined into a single path.
        backgrounds[background_colour(cell)] += "M" + std::to_string(column - 1) + " " +
                                                std::to_string(2 * (row - 1)) + "h" +
                                                std::to_string(run) + "v2h-" +
                                                std::to_string(run) + "z";
      }
      column += run;
    }
    for (int column = 1; column <= screen.columns;) {
      const testing::Cell& cell = screen.at(row, column);
      if (!wanted(row, column) || cell.text.empty()) {
        // Steps by at least 1 even for a width of 0, or the loop would not end.
        column += cell.width > 1 ? cell.width : 1;
        continue;
      }
      std::string xs;
      std::string chars;
      int next = column;
      // The first cell passes every test here, so `next` moves on at least once and the outer loop
      // advances.
      while (next <= screen.columns && wanted(row, next)) {
        const testing::Cell& more = screen.at(row, next);
        if (more.text.empty() || fill_class(more) != fill_class(cell)) break;
        if (!xs.empty()) xs += ' ';
        // Each cell gives its own x, the middle of the columns it spans, which keeps characters on
        // the grid whatever the font's own spacing: at column 5 a narrow cell gives 4.5 and one of
        // width 2 gives 5.
        xs += number(next - 1 + more.width / 2.0);
        chars += escaped(more.text);
        next += more.width > 1 ? more.width : 1;
      }
      texts += "<text class=\"" + fill_class(cell) + "\" x=\"" + xs + "\" y=\"" +
               number(2 * (row - 1) + baseline) + "\">" + chars + "</text>\n";
      column = next;
    }
  }
  std::string out;
  for (const auto& [colour, path] : backgrounds) {
    out += "<path fill=\"" + colour + "\" d=\"" + path + "\"/>\n";
  }
  return out + texts;
}

}  // namespace

const char* foreground_colour(const testing::Cell& cell) {
  return cell.foreground >= 0 && cell.foreground < 16 ? palette[cell.foreground]
                                                       : default_foreground;
}

// Returns a pointer to a constant string, so the caller has nothing to free.
const char* background_colour(const testing::Cell& cell) {
  return cell.background >= 0 && cell.background < 16 ? palette[cell.background]
                                                       : default_background;
}

std::string still_svg(const Grid& screen, const std::string& title) {
  std::string out = header(screen, title) + "</style>\n";
  // Lays the default background once under everything, so cells_svg can leave out the cells that
  // have it.
  out += std::string("<rect width=\"100%\" height=\"100%\" fill=\"") + default_background + "\"/>\n";
  out += cells_svg(screen, false, [](int, int) { return true; });
  return out + "</svg>\n";
}

// Frame 0 is always shown; every later frame is hidden until its moment in
// each cycle, and drawn above the ones before it.
std::string animation_svg(const std::vector<Frame>& frames, std::int64_t length_ns,
                          const std::string& title) {
  // Needs at least one frame, a length above 0 and frames of one size, since cells are compared
  // position by position. The first frame's own moment is not read.
  const Grid& first = frames.front().screen;
  std::string out = header(first, title);
  // step-end holds hidden until the next keyframe. With a gradual timing CSS counts everything
  // between hidden and visible as visible, and frames would show too early.
  out += "g[style]{animation-duration:" + number(static_cast<double>(length_ns) / 1e9) +
         "s;animation-timing-function:step-end;animation-iteration-count:infinite}\n";
  // The groups are kept apart because the keyframes still go into the open style element.
  std::string body;
  const Grid* before = &first;
  int shown = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const Grid& now = frames[i].screen;
    auto changed = [&](int row, int column) {
      return !same_cell(now.at(row, column), before->at(row, column));
    };
    // With `cover` set, each changed cell adds to a background path, so an empty result means that
    // no cell changed.
    std::string cells = cells_svg(now, true, changed);
    if (cells.empty()) continue;  // nothing changed since the frame before
    ++shown;
    char percent[32];
    // A frame at 2.5 s of 10 s gives 25.000%: hidden up to there, then visible to the end of the
    // cycle.
    std::snprintf(percent, sizeof percent, "%.3f",
                  100.0 * static_cast<double>(frames[i].at_ns) / static_cast<double>(length_ns));
    const std::string name = "k" + std::to_string(shown);
    out += "@keyframes " + name + "{0%{visibility:hidden}" + percent + "%{visibility:visible}}\n";
    body += "<g style=\"animation-name:" + name + "\">\n" + cells + "</g>\n";
    before = &now;
  }
  out += "</style>\n";
  out += std::string("<rect width=\"100%\" height=\"100%\" fill=\"") + default_background + "\"/>\n";
  out += cells_svg(first, false, [](int, int) { return true; });
  return out + body + "</svg>\n";
}

}  // namespace kv::pictures
