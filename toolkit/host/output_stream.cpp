// The gathering output stream: conversion, clears, flushes and a slow terminal's back-pressure.
#include "toolkit/host/output_stream.h"

#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "toolkit/posix/monotonic_clock.h"
#include "toolkit/host/pacer.h"
#include "toolkit/posix/descriptors.h"
#include "toolkit/posix/job_control.h"

namespace kv {
namespace {

constexpr char kClear[] = "\x1b[2J";
constexpr char kHome[] = "\x1b[H";

// About a frame of output at the period pace: a terminal whose own queue
// (a serial line's) holds more is behind.
constexpr int kQueueBudget = static_cast<int>(pace::kOutputSlackNs / pace::kOutputByteNs);
// About the most a terminal's queue holds before writes to it stop (a
// pseudo-terminal's buffers), for the estimate of when it has shown all.
constexpr double kFullQueueBytes = 32 * 1024;

}  // namespace

void OutputStream::append(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    char b = bytes[i];
    if (b == '\0') continue;
    if (separate_marks_) {
      bool mark = sequence_state_ == 0 && (b == '\xDE' || b == '\xDF');
      if (mark && cursor_known_ && last_character_ != 0 && cursor_column_ > 1) {
        gather_separated_mark(b);
        continue;
      }
      follow_cursor(b);
    }
    gather(b);
    rendition_.feed(b);
    if (b == kClear[clear_matched_]) {
      if (++clear_matched_ == 4) {
        gather(kHome);
        if (fill_rows_ > 0) fill_screen();
        clear_matched_ = 0;
      }
    } else {
      clear_matched_ = (b == kClear[0]) ? 1 : 0;
    }
  }
}

void OutputStream::gather(char byte) {
  if (length_ == kCapacity) flush_gathered();
  gathered_[length_++] = byte;
}

// Sends everything gathered, waiting for the terminal when bytes it has
// not taken yet hold the gathered ones up.
void OutputStream::flush_gathered() {
  flush();
  if (length_ > 0) {
    wait_out();
    flush();
  }
}

void OutputStream::gather(const char* bytes) {
  while (*bytes != '\0') gather(*bytes++);
}

namespace {

// A single-byte character of the programs' Shift-JIS: ASCII or half-width
// katakana.
bool single_byte_character(unsigned char byte) {
  return (byte >= 0x20 && byte < 0x7F) || (byte >= 0xA1 && byte <= 0xDF);
}

bool lead_byte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || byte >= 0xE0; }

}  // namespace

// Follows the cursor through a byte gathered: positions, single-byte
// characters and the rest, after which it is no longer known.
void OutputStream::follow_cursor(char byte) {
  auto b = static_cast<unsigned char>(byte);
  switch (sequence_state_) {
    case 0:
      if (b == 0x1B) {
        sequence_state_ = 1;
      } else if (single_byte_character(b)) {
        ++cursor_column_;
        last_character_ = byte;
      } else {
        cursor_known_ = false;
        last_character_ = 0;
        if (lead_byte(b)) sequence_state_ = 3;
      }
      return;
    case 1:
      sequence_state_ = b == '[' ? 2 : 0;
      sequence_count_ = 0;
      sequence_values_[0] = sequence_values_[1] = 0;
      if (b != '[') cursor_known_ = false;
      return;
    case 2:
      if (b >= '0' && b <= '9') {
        if (sequence_count_ == 0) sequence_count_ = 1;
        int& value = sequence_values_[sequence_count_ - 1];
        if (value < 10000) value = value * 10 + (b - '0');
      } else if (b == ';' && sequence_count_ < 2) {
        if (sequence_count_ == 0) sequence_count_ = 1;
        ++sequence_count_;
      } else {
        sequence_state_ = 0;
        if (b == 'H' && sequence_count_ == 2) {
          cursor_known_ = true;
          cursor_row_ = sequence_values_[0];
          cursor_column_ = sequence_values_[1];
          last_character_ = 0;
        } else if (b != 'm') {  // a colour leaves the cursor where it is
          cursor_known_ = false;
          last_character_ = 0;
        }
      }
      return;
    default:  // the trail byte of a two-byte character
      sequence_state_ = 0;
      return;
  }
}

// "ESC [ row ; column H".
void OutputStream::gather_position(int row, int column) {
  gather('\x1b');
  gather('[');
  const int values[2] = {row, column};
  for (int i = 0; i < 2; ++i) {
    char digits[8];
    int n = 0;
    int value = values[i];
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0 && n < 8);
    while (n > 0) gather(digits[--n]);
    gather(i == 0 ? ';' : 'H');
  }
}

// The character before the cursor is in the column before it: that cell
// is erased (ESC [ 1 X) so that the mark finds nothing to join, the mark
// written in its own cell, then the character drawn again in its cell, and
// the cursor after the mark, where it would be.
void OutputStream::gather_separated_mark(char mark) {
  const int row = cursor_row_;
  const int before = cursor_column_ - 1;
  gather_position(row, before);
  gather("\x1b[1X");
  gather_position(row, before + 1);
  gather(mark);
  gather_position(row, before);
  gather(last_character_);
  gather_position(row, before + 2);
  cursor_column_ = before + 2;
  last_character_ = mark;
}

// Each row's cells as spaces, from its first column (autowrap is off),
// then the cursor home again, where the clear left it.
void OutputStream::fill_screen() {
  for (int row = 1; row <= fill_rows_; ++row) {
    if (row > 1) gather_position(row, 1);
    for (int column = 0; column < fill_columns_; ++column) gather(' ');
  }
  gather(kHome);
}

// Where the stream converts, the Shift-JIS gathered so far goes out first,
// so the order holds; on a Shift-JIS terminal nothing is converted anyway.
void OutputStream::append_unconverted(const char* bytes, std::size_t count) {
  if (!converter_) {
    append(bytes, count);
    return;
  }
  flush_gathered();
  std::size_t start = 0;
  for (std::size_t i = 0; i <= count; ++i) {
    if (i < count && bytes[i] != '\0') continue;
    if (i > start) write_out(bytes + start, i - start);
    start = i + 1;
  }
}

void OutputStream::append_utf8(const char* bytes, std::size_t count) {
  if (!utf8_converter_) {
    append_unconverted(bytes, count);
    return;
  }
  char converted[64];
  while (count > 0) {
    std::size_t piece = count < 16 ? count : 16;
    // Whole characters only: a piece does not end inside one.
    while (piece < count && (static_cast<unsigned char>(bytes[piece]) & 0xC0) == 0x80) ++piece;
    append_unconverted(converted, utf8_converter_->convert(bytes, piece, converted, sizeof converted));
    bytes += piece;
    count -= piece;
  }
}

void OutputStream::flush() {
  if (nonblocking_fd_ >= 0 && !send_pending()) return;  // the waiting bytes go first
  if (length_ == 0) return;
  const char* bytes = gathered_;
  std::size_t count = length_;
  if (converter_) {
    count = converter_->convert(gathered_, length_, converted_);
    bytes = converted_;
  }
  length_ = 0;
  if (nonblocking_fd_ >= 0) {
    send(bytes, count);
  } else {
    write_out(bytes, count);
  }
}

void OutputStream::send(const char* bytes, std::size_t count) {
  const std::size_t asked = count;
  while (count > 0 && !broken_) {
    ssize_t n = ::write(nonblocking_fd_, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      break;  // the terminal is full: the rest waits
    } else {
      note_failure(errno);
    }
  }
  if (broken_) count = 0;
  if (count > 0) std::memmove(converted_, bytes, count);
  pending_ = count;
  note_sent(asked - count, count > 0);
}

// While the terminal is behind, its speed is what it takes over the time;
// once it has a speed, each byte it takes is shown that much later, and a
// full queue takes a full queue's time to be shown.
void OutputStream::note_sent(std::size_t accepted, bool full) {
  if (!full && behind_since_ns_ < 0 && bytes_per_ns_ == 0) return;  // never slow: nothing to keep
  std::int64_t now = monotonic_ns();
  if (behind_since_ns_ >= 0) {
    taken_behind_ += accepted;
    if (now > behind_since_ns_ && taken_behind_ > 0) {
      bytes_per_ns_ = static_cast<double>(taken_behind_) / static_cast<double>(now - behind_since_ns_);
    }
  } else if (full) {
    behind_since_ns_ = now;
    taken_behind_ = 0;
  }
  if (!full) behind_since_ns_ = -1;
  if (bytes_per_ns_ <= 0) return;
  if (full) {
    shown_by_ns_ = now + static_cast<std::int64_t>(kFullQueueBytes / bytes_per_ns_);
  } else {
    if (shown_by_ns_ < now) shown_by_ns_ = now;
    shown_by_ns_ += static_cast<std::int64_t>(static_cast<double>(accepted) / bytes_per_ns_);
  }
}

bool OutputStream::send_pending() {
  if (pending_ > 0) send(converted_, pending_);
  return pending_ == 0;
}

void OutputStream::wait_out() {
  if (pending_ == 0) return;
  if (!broken_ && !write_all(nonblocking_fd_, converted_, pending_)) note_failure(errno);
  pending_ = 0;
}

// A write that failed: the rest is dropped, and its error kept, but for
// bytes only dropped because a signal ends the program (EAGAIN).
void OutputStream::note_failure(int error) {
  broken_ = true;
  if (failure_ == 0 && error != EAGAIN && error != EINTR && error != 0) failure_ = error;
}

bool OutputStream::behind() {
  if (nonblocking_fd_ < 0 || broken_) return false;
  if (pending_ > 0) return true;
  int queued = 0;
  return ioctl(nonblocking_fd_, TIOCOUTQ, &queued) == 0 && queued > kQueueBudget;
}

void OutputStream::finish() {
  wait_out();
  flush();
  wait_out();
  if (converter_) write_out(converted_, converter_->finish(converted_));
}

void OutputStream::end() {
  bool slow = drop_at_end_ && (behind() || (shown_by_ns_ >= 0 && monotonic_ns() < shown_by_ns_));
  if (!slow) {
    finish();
    return;
  }
  length_ = 0;
  pending_ = 0;
  SigttouHeld held;
  tcflush(nonblocking_fd_, TCOFLUSH);
}

void OutputStream::write_out(const char* bytes, std::size_t count) {
  wait_out();
  if (!broken_ && !write_all(fd_, bytes, count)) note_failure(errno);  // further output is dropped
}

}  // namespace kv
