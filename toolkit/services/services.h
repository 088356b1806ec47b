// Text output, clock, waits, keyboard, random generator and busy delays:
// the services every program of the suite calls, over one Host.
#pragma once

#include <cstdint>

#include "toolkit/services/host.h"

namespace kv {

class Services {
 public:
  explicit Services(Host& host) : host_(host) {}
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Writes every byte of a zero-terminated text, untranslated.
  void put_text(const char* text);
  // The formatted print of standard output: "%c", "%s", "%d" and "%%";
  // every newline goes out as carriage return and line feed.
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The line output: the text, then a newline, both as the print sends them.
  void put_line(const char* text);

  void read_clock(TimeRecord& record);
  // Waits until the seconds field has moved on by n (0 to 59).
  void wait_seconds(int n);

  bool key_pressed();
  int read_key();

  void random_seed(unsigned value);
  int random_next();

  void busy_delay(unsigned count);

 private:
  // Writes [begin, end) as standard output does: each newline as CR LF.
  void write_translated(const char* begin, const char* end);

  Host& host_;
  std::uint32_t random_state_ = 1;
};

}  // namespace kv
