// One vocabulary for reading what a program wrote: the byte stream taken
// apart into cursor moves, colours, screen clears and the characters
// written at each cell, as a terminal would place them. Every test that
// looks at bytes rather than at the screen model reads them through this.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::testing {

// One thing the stream did.
struct StreamEvent {
  enum class Kind {
    move,    // ESC [ row ; column H: row, column
    colour,  // ESC [ n m: code is n (30 to 37, 40 to 47, 0...)
    clear,   // ESC [ 2 J
    glyph,   // a byte written at (row, column) in the colour code then in force
    other,   // any other escape sequence; code is its final byte
  };
  Kind kind;
  int row = 0;
  int column = 0;
  int code = -1;  // colour: the parameter; glyph: the colour code in force (-1 none yet)
  char byte = 0;  // glyph: the byte
  std::size_t offset = 0;  // where in the stream the event began
};

// Reads a stream in pieces of any size, calling `on_event` for each event;
// it allocates nothing once constructed, so it can follow a long run.
class StreamReader {
 public:
  explicit StreamReader(std::function<void(const StreamEvent&)> on_event)
      : on_event_(std::move(on_event)) {}
  void feed(std::string_view bytes);
  void feed(const char* bytes, std::size_t count) { feed(std::string_view(bytes, count)); }
  // False once a sequence was not ESC "[" digits and ";" and a final byte.
  bool well_formed() const { return well_formed_; }
  // Where the cursor is and which colour code is in force now.
  int row() const { return row_; }
  int column() const { return column_; }
  int colour() const { return colour_; }

 private:
  void finish_sequence(char final);

  std::function<void(const StreamEvent&)> on_event_;
  bool well_formed_ = true;
  int state_ = 0;  // 0 text, 1 after ESC, 2 in parameters
  int params_[4] = {};
  int param_count_ = 0;
  bool param_digit_ = false;
  std::size_t offset_ = 0;
  std::size_t sequence_start_ = 0;
  int row_ = 1;
  int column_ = 1;
  int colour_ = -1;
};

// Every event of a whole stream.
std::vector<StreamEvent> read_events(std::string_view bytes);

// A run of characters written one after the other from one cell on, with
// no sequence between them, and the colour code in force for it.
struct Paint {
  int row = 0;
  int column = 0;
  int code = -1;
  std::string text;
  std::size_t offset = 0;  // of the first byte
  std::size_t end = 0;     // just past the last byte
};
std::vector<Paint> read_paints(std::string_view bytes);

// Every character a UTF-8 stream shows, in order: the text outside its
// escape sequences, decoded, control characters (CR, LF) left out. A byte
// that starts no UTF-8 character reads as U+FFFD, as a terminal shows it.
std::u32string characters_shown(std::string_view utf8);

// The colour number (0 to 7) that set_colour sends as the code 30 to 37
// (and 40 to 47 for 8 to 15); -1 for any other code.
int colour_number_of(int code);
// The palette index a terminal shows for a colour number 0 to 7 (the
// number's weights are 1 blue, 2 red, 4 green; the palette's 1 red, 4 blue).
int palette_of(int colour_number);

}  // namespace kv::testing
