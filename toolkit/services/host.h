// The interface between the services and the machine beneath them. The
// programs never see it: they call the services, which call a Host. The
// terminal host drives a real terminal; a scripted host can play a clock,
// keys and resizes in its place and record every byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

// Local time of day, as the clock service reports it.
struct TimeRecord {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t hundredths = 0;
};

// The size of the screen in character cells.
struct ScreenSize {
  int rows = 24;
  int columns = 80;
  bool operator==(const ScreenSize&) const = default;
};

// How the terminal shows the half-width katakana the programs draw: as
// they are, or (where its font lacks them, as the Linux console's do)
// through stand-ins of the same width, sent as UTF-8, or in ASCII for a
// terminal that takes Shift-JIS.
enum class Glyphs { katakana, plain, ascii };

// What a poll of the host found waiting. When several wait, a key comes
// first, then the end of input, then a resize: a key wins.
enum class Event : std::uint8_t {
  none,
  key,           // a key to read
  input_closed,  // the input has ended or failed: reading it gives no key
  resize,        // the screen has changed size; screen_size() takes it
};

class Host {
 public:
  virtual ~Host() = default;

  // Appends bytes to the one ordered output stream.
  virtual void write(const char* bytes, std::size_t count) = 0;
  // Appends bytes that are already in the terminal's own encoding (a file
  // name), so a host that converts the programs' Shift-JIS sends them as
  // they are.
  virtual void write_unconverted(const char* bytes, std::size_t count) { write(bytes, count); }
  // Appends UTF-8 text (a stand-in glyph), which a host converts to the
  // terminal's codeset where that is not UTF-8.
  virtual void write_utf8(const char* bytes, std::size_t count) { write_unconverted(bytes, count); }
  virtual TimeRecord local_time() = 0;
  // Lets time pass between two clock readings of a whole-second wait.
  // Returns false when a key or a resize is waiting, which ends the wait.
  virtual bool clock_wait() = 0;
  // The key poll: what is waiting, if anything; never blocks and never
  // consumes it. Anything but Event::none ends the step that polls.
  virtual Event poll_event() = 0;
  // Blocks until a key is there and consumes it; returns its first byte,
  // or -1 when the input has ended.
  virtual int read_key() = 0;
  // A pause of an empty counting loop of `count` iterations.
  virtual void busy_delay(unsigned count) = 0;

  // The size of the screen now. Asking takes any resize that was waiting.
  virtual ScreenSize screen_size() = 0;
  // True when the screen has changed size since screen_size() was last
  // asked; never blocks.
  virtual bool resize_waiting() = 0;
  // Blocks, without spinning, until poll_event() would report something.
  virtual void wait_event() = 0;
  // What the host already knows to be waiting (it looks at the input while
  // it sleeps or waits for the terminal), without a look now and without a
  // charge: for a long stretch of output that polls nothing.
  virtual Event known_event() { return Event::none; }
  // The glyphs the terminal's font can show.
  virtual Glyphs glyphs() { return Glyphs::katakana; }
  // True when messages are to be in Japanese alone (the locale's language
  // is Japanese); else English is shown too.
  virtual bool japanese_messages() { return true; }
  // True when the screen is none (0 by 0) only because the terminal is
  // smaller than the size asked for; then `asked` and `terminal` are set.
  virtual bool size_refused(ScreenSize& /*asked*/, ScreenSize& /*terminal*/) { return false; }
};

}  // namespace kv
