/*
 * Draws bytes on a libvterm terminal and reads the resulting cells back. All input ends in
 * feed_utf8, so cursor, colours and modes carry over from one feed to the next. The text queries
 * are built on cell, which turns the 1-based places used here into libvterm's 0-based ones.
 */
#include "harness/screen_model.h"

#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

namespace kv::testing {
namespace {

void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+FF65 splits into 0xF, 0x3D and 0x25, which gives EF BD A5.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int palette_index(const VTermColor& colour, bool is_default) {
  // The index has a meaning only for an indexed colour; one given as direct RGB reads as -1 too,
  // just like the default.
  if (is_default || !VTERM_COLOR_IS_INDEXED(&colour)) return -1;
  return colour.indexed.idx;
}

}  // namespace

ScreenModel::ScreenModel(int rows, int columns, bool autowrap)
    : rows_(rows), columns_(columns), vt_(vterm_new(rows, columns)) {
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
  // The reset puts autowrap back on, so switching it off has to come after it.
  if (!autowrap) feed_utf8("\x1b[?7l");
}

ScreenModel::~ScreenModel() { vterm_free(vt_); }

void ScreenModel::feed_sjis(std::string_view bytes) {
  // The converter is not told how much room it has, so the buffer must hold the longest result:
  // the single byte 0xA5 alone becomes three.
  std::vector<char> out(3 * bytes.size() + 8);
  std::size_t n = converter_.convert(bytes.data(), bytes.size(), out.data());
  feed_utf8(std::string_view(out.data(), n));
}

void ScreenModel::feed_utf8(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

void ScreenModel::fill(char fill) {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    // Addressing each row and writing exactly its width keeps the text from scrolling, with
    // autowrap on or off.
    text += "\x1b[" + std::to_string(row) + ";1H";
    text += std::string(static_cast<std::size_t>(columns_), fill);
  }
  text += "\x1b[H";
  feed_utf8(text);
}

Cell ScreenModel::cell(int row, int column) const {
  VTermScreenCell raw{};
  VTermPos pos{row - 1, column - 1};
  vterm_screen_get_cell(screen_, pos, &raw);
  Cell result;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
    append_utf8(result.text, raw.chars[i]);
  }
  result.width = raw.width;
  result.foreground = palette_index(raw.fg, VTERM_COLOR_IS_DEFAULT_FG(&raw.fg));
  result.background = palette_index(raw.bg, VTERM_COLOR_IS_DEFAULT_BG(&raw.bg));
  result.reverse = raw.attrs.reverse != 0;
  return result;
}

std::string ScreenModel::row_text(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    Cell c = cell(row, column);
    text += c.text.empty() ? " " : c.text;
  }
  return text;
}

std::string ScreenModel::shown_text(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    Cell c = cell(row, column);
    if (c.text.empty()) break;
    text += c.text;
    // A wide character at column 5 also takes column 6, so the next one is looked for at 7.
    if (c.width == 2) ++column;
  }
  return text;
}

bool ScreenModel::blank(int row, int column) const {
  Cell c = cell(row, column);
  return c.text.empty() || c.text == " ";
}

int ScreenModel::cursor_row() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int ScreenModel::cursor_column() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

}  // namespace kv::testing
