#include "toolkit/terminal/output_stream.h"

#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "toolkit/terminal/monotonic_clock.h"
#include "toolkit/terminal/pacer.h"
#include "toolkit/terminal/descriptors.h"
#include "toolkit/terminal/job_control.h"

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
    if (length_ + sizeof kHome > kCapacity) {
      flush();
      if (length_ > 0) {  // what waited for the terminal still holds it up: dropped
        length_ = 0;
        clear_matched_ = 0;
      }
    }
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
  if (encoding_ != Encoding::utf8) {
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
  if (nonblocking_fd_ >= 0 && !send_pending()) return;  // the waiting bytes go first
  if (length_ == 0) return;
  const char* bytes = gathered_;
  std::size_t count = length_;
  if (encoding_ == Encoding::utf8) {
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
  if (encoding_ == Encoding::utf8) write_out(converted_, converter_->finish(converted_));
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
