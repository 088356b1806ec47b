// A host for unit tests: a screen of any size, a clock that the test sets
// and advances, keys and resizes that become pending after a given number
// of polls, and every byte recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "toolkit/services/host.h"

namespace kv::testing {

class ScriptedHost : public Host {
 public:
  // Every byte written, unless `sink` is set, which then receives them.
  std::string output;
  std::function<void(const char*, std::size_t)> sink;

  // The clock shows `now`; each reading then advances it by `tick_per_reading`
  // hundredths, and each clock_wait() by `tick_per_wait` hundredths.
  TimeRecord now;
  int tick_per_reading = 0;
  int tick_per_wait = 1;
  void set_time(int hour, int minute, int second, int hundredths = 0);
  void advance(int hundredths);

  // A key that becomes pending once `after_polls` polls have been made
  // (0: pending at start). Keys are read in the order they were added.
  void add_key(std::uint64_t after_polls, char byte = 'x');
  // The screen's size; a resize to `size` becomes pending once
  // `after_polls` polls have been made, and is taken by screen_size().
  ScreenSize size;
  void add_resize(std::uint64_t after_polls, ScreenSize new_size);

  explicit ScriptedHost(ScreenSize screen = {}) : size(screen) {}

  // What the terminal's font shows, as glyphs() tells the services.
  Glyphs font_glyphs = Glyphs::katakana;

  std::uint64_t polls = 0;
  std::uint64_t busy_counts = 0;  // sum of all busy-delay counts
  std::uint64_t busy_delays = 0;  // number of busy delays
  int clock_readings = 0;
  int keys_read = 0;
  int reads_without_key = 0;  // read_key() called with nothing pending
  int waits_for_event = 0;    // wait_event() calls
  int waits_without_event = 0;  // wait_event() with nothing scheduled: it would block for good
  int clock_waits = 0;

  void write(const char* bytes, std::size_t count) override;
  TimeRecord local_time() override;
  bool clock_wait() override;
  Event poll_event() override;
  int read_key() override;
  void busy_delay(unsigned count) override;
  ScreenSize screen_size() override;
  bool resize_waiting() override;
  void wait_event() override;
  Glyphs glyphs() override { return font_glyphs; }

  // True when a key is pending now (no poll is counted).
  bool key_ready() const { return !keys_.empty() && keys_.front().after_polls < polls; }

 private:
  struct Key {
    std::uint64_t after_polls;
    char byte;
  };
  struct Resize {
    std::uint64_t after_polls;
    ScreenSize size;
  };
  bool resize_ready() const { return !resizes_.empty() && resizes_.front().after_polls < polls; }
  std::deque<Key> keys_;
  std::deque<Resize> resizes_;
};

}  // namespace kv::testing
