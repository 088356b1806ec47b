#include "toolkit/terminal/output_stream.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "toolkit/terminal/terminal_state.h"

namespace kv {
namespace {

constexpr char kClear[] = "\x1b[2J";
constexpr char kHome[] = "\x1b[H";

}  // namespace

void OutputStream::append(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    char b = bytes[i];
    if (b == '\0') continue;
    if (length_ + sizeof kHome > kCapacity) flush();
    gathered_[length_++] = b;
    if (b == kClear[clear_matched_]) {
      if (++clear_matched_ == 4) {
        for (std::size_t k = 0; k + 1 < sizeof kHome; ++k) gathered_[length_++] = kHome[k];
        clear_matched_ = 0;
      }
    } else {
      clear_matched_ = (b == kClear[0]) ? 1 : 0;
    }
  }
}

// On a UTF-8 terminal the Shift-JIS gathered so far goes out first, so
// the order holds; on a Shift-JIS terminal nothing is converted anyway.
void OutputStream::append_unconverted(const char* bytes, std::size_t count) {
  if (!utf8_) {
    append(bytes, count);
    return;
  }
  flush();
  std::size_t start = 0;
  for (std::size_t i = 0; i <= count; ++i) {
    if (i < count && bytes[i] != '\0') continue;
    if (i > start) write_out(bytes + start, i - start);
    start = i + 1;
  }
}

void OutputStream::flush() {
  if (length_ == 0) return;
  if (utf8_) {
    std::size_t n = converter_.convert(gathered_, length_, converted_);
    write_out(converted_, n);
  } else {
    write_out(gathered_, length_);
  }
  length_ = 0;
}

void OutputStream::finish() {
  flush();
  if (utf8_) write_out(converted_, converter_.finish(converted_));
}

// One write call in the usual case; short writes and interruptions go on
// where they stopped.
void OutputStream::write_out(const char* bytes, std::size_t count) {
  int interruptions = 0;
  while (count > 0 && !broken_) {
    ssize_t n = ::write(fd_, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      // A signal to end the program interrupts a write that is stuck on a
      // terminal no longer taking output; after a few, the rest is dropped.
      if (terminal_signal_pending() && ++interruptions > 3) return;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd ready{fd_, POLLOUT, 0};
      poll(&ready, 1, 100);
    } else {
      broken_ = true;
    }
  }
}

}  // namespace kv
