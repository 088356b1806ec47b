// Text output, clock, waits, keyboard, random generator and busy delays:
// the services every program of the suite calls, over one Host.
#pragma once

#include <cstdint>

#include "toolkit/services/host.h"

namespace kv {

// The largest screen the programs draw on: a bigger terminal is drawn on in
// its top-left part, so that every table of a program has a fixed size.
constexpr int kMostScreenRows = 999;
constexpr int kMostScreenColumns = 999;

// Text drawn in half-width katakana, with its stand-ins for a terminal
// whose font lacks them: each takes the same number of cells.
struct Glyph {
  const char* katakana;  // Shift-JIS, as drawn where the font has it
  const char* plain;     // UTF-8 that every console font holds (converted for another codeset)
  const char* ascii;     // ASCII, for a codeset without the plain ones (Shift-JIS, ASCII)
};

// The middle dot (Shift-JIS 0xA5, U+FF65); its stand-ins are U+00B7 and
// ".".
inline constexpr Glyph kMiddleDot = {"\xA5", "\xC2\xB7", "."};

class Services {
 public:
  // Takes the screen's size from the host at once.
  explicit Services(Host& host) : host_(host), screen_(within_limits(host.screen_size())) {}
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Writes every byte of a zero-terminated text, untranslated.
  void put_text(const char* text);
  // The formatted print of standard output: "%c", "%s", "%d" and "%%";
  // every newline goes out as carriage return and line feed.
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The line output: the text, then a newline, both as the print sends them.
  void put_line(const char* text);
  // Writes the form of `glyph` that the terminal shows, as put_text does:
  // the katakana, or a stand-in where the host's glyphs() asks for one.
  void put_glyph(const Glyph& glyph);
  // The glyphs the terminal shows, for a program with words to choose.
  Glyphs glyphs() { return host_.glyphs(); }
  // True when messages are to be in Japanese alone, as the host tells.
  bool japanese_messages() { return host_.japanese_messages(); }
  // True when the screen is none because the terminal is smaller than the
  // size asked for, which `asked` and `terminal` then tell.
  bool size_refused(ScreenSize& asked, ScreenSize& terminal) {
    return host_.size_refused(asked, terminal);
  }
  // Prints a file name as print("%s", name) does, but its bytes reach the
  // terminal unconverted: they are in the file system's encoding, not
  // Shift-JIS.
  void print_file_name(const char* name);

  void read_clock(TimeRecord& record);
  // Waits until the seconds field has moved on by n (0 to 59). A key or a
  // resize that is waiting ends the wait at once: it is there to be seen
  // by the next key poll, and nothing should hold the program up meanwhile.
  void wait_seconds(int n);

  // The key poll: true when a key, the end of input or a resize is
  // waiting, whichever the host's poll_event() tells; the key stays pending.
  bool key_pressed();
  // True when the host already knows that a key, the end of input or a
  // resize is waiting. Not a key poll: it costs next to nothing and asks
  // the system nothing but the size once after a resize signal, so output
  // that polls nothing can stop at once for a key the host has seen
  // meanwhile.
  bool key_known() { return host_.known_event() != Event::none; }
  int read_key();

  // The screen the program draws on, rows 1..rows() and columns
  // 1..columns(). It changes only in start_over().
  int rows() const { return screen_.rows; }
  int columns() const { return screen_.columns; }
  // Called when a key poll has reported something: true when it was a
  // resize and no key is waiting, after taking the new size, so the program
  // clears the screen and starts over; false when a key ends the program.
  bool start_over();
  // Blocks until a key or a resize is waiting: for a screen too small to
  // draw on, where there is nothing to do but wait.
  void wait_for_event();

  void random_seed(unsigned value);
  int random_next();
  // Reads the clock and seeds the generator with second x minute (0 to
  // 3481): the seed a display program takes once at its start, if it
  // takes one.
  void seed_from_clock();
  // A value 0 to n - 1 (n > 0). Up to n = 32768 it takes one value of the
  // generator, random_next() % n; a larger n takes more values, as digits
  // of base 32768, so that every value can be drawn, not only the first
  // 32768 (at most four digits: beyond 2^60 values some are never drawn).
  std::uint64_t random_below(std::uint64_t n);

  void busy_delay(unsigned count);

 private:
  static ScreenSize within_limits(ScreenSize size) {
    if (size.rows > kMostScreenRows) size.rows = kMostScreenRows;
    if (size.columns > kMostScreenColumns) size.columns = kMostScreenColumns;
    return size;
  }
  // Whether bytes go through the host's conversion.
  enum class Conversion { host, none };
  // Writes [begin, end) as standard output does: each newline as CR LF.
  void write_translated(const char* begin, const char* end,
                        Conversion conversion = Conversion::host);

  Host& host_;
  ScreenSize screen_;
  std::uint32_t random_state_ = 1;
};

}  // namespace kv
