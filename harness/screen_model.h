// A terminal screen for tests: bytes go in as a real terminal (libvterm)
// would read them, and the test asks what each cell shows.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/host/encoding.h"

struct VTerm;
struct VTermScreen;

namespace kv::testing {

struct Cell {
  std::string text;     // the character in UTF-8; "" for a cell never written
  int foreground = -1;  // palette index 0 to 15 of the foreground, -1 default
  int background = -1;
  int width = 1;
  bool reverse = false;  // reverse video
};

class ScreenModel {
 public:
  // A screen of rows by columns. Autowrap starts off, as the terminal host
  // sets it for the display programs.
  explicit ScreenModel(int rows = 24, int columns = 80, bool autowrap = false);
  ~ScreenModel();
  ScreenModel(const ScreenModel&) = delete;
  ScreenModel& operator=(const ScreenModel&) = delete;

  // Feeds the programs' Shift-JIS stream, converted as the terminal host does.
  void feed_sjis(std::string_view bytes);
  // Feeds bytes that are already UTF-8.
  void feed_utf8(std::string_view bytes);
  // Fills every cell with `fill` (an ASCII letter), cursor home after.
  void fill(char fill);

  // 1-based row and column.
  Cell cell(int row, int column) const;
  // The characters of a row, a never-written cell read as a space.
  std::string row_text(int row) const;
  // The text of a row as it shows, a wide character once, up to the first
  // cell never written.
  std::string shown_text(int row) const;
  // True when the cell shows a blank (a space or a never-written cell).
  bool blank(int row, int column) const;
  int cursor_row() const;
  int cursor_column() const;
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  int rows_;
  int columns_;
  VTerm* vt_;
  VTermScreen* screen_;
  SjisConverter converter_;
};

}  // namespace kv::testing
