// The output stream of a program on the terminal: bytes gathered in call
// order and written with one call per flush, converted to UTF-8 when the
// terminal wants it.
#pragma once

#include <cstddef>
#include <optional>

#include "toolkit/terminal/encoding.h"

namespace kv {

class OutputStream {
 public:
  OutputStream(int fd, Encoding encoding) : fd_(fd), encoding_(encoding) {
    if (encoding == Encoding::utf8) converter_.emplace();
  }

  // Gathers bytes. NUL bytes are dropped, and every clear-screen sequence
  // is followed by a cursor home, as on the original console.
  void append(const char* bytes, std::size_t count);
  // Gathers bytes that are already in the terminal's encoding: they are
  // never converted. NUL bytes are dropped.
  void append_unconverted(const char* bytes, std::size_t count);
  // Writes everything gathered so far.
  void flush();
  // Flushes and ends the encoding: a lone lead byte becomes U+FFFD.
  void finish();
  bool empty() const { return length_ == 0; }

 private:
  void write_out(const char* bytes, std::size_t count);

  static constexpr std::size_t kCapacity = 8192;
  int fd_;
  Encoding encoding_;
  bool broken_ = false;  // the terminal is gone (or stalled at the end): the rest is dropped
  std::optional<SjisToUtf8> converter_;  // on a UTF-8 terminal only
  int clear_matched_ = 0;  // bytes of ESC "[2J" seen so far
  std::size_t length_ = 0;
  char gathered_[kCapacity];
  char converted_[3 * kCapacity + 8];
};

}  // namespace kv
