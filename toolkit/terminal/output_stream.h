// The output stream of a program on the terminal: bytes gathered in call
// order and written with one call per flush, converted to UTF-8 when the
// terminal wants it. On a terminal that may be slower than the pace, the
// stream writes without blocking and keeps what the terminal has not taken
// yet, so that the program can go on watching its keyboard meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "toolkit/terminal/encoding.h"

namespace kv {

class OutputStream {
 public:
  OutputStream(int fd, Encoding encoding) : fd_(fd), encoding_(encoding) {
    if (encoding == Encoding::utf8) converter_.emplace();
  }

  // From now on writes go through `fd`, a non-blocking description of
  // the same terminal, and the stream keeps what the terminal does not take.
  // `drop_at_end`: the program is paced, so a terminal behind at the end is
  // slower than the pace, and end() may drop what it has not shown; an
  // unpaced program outruns any terminal, and sends every byte.
  void write_without_blocking(int fd, bool drop_at_end) {
    nonblocking_fd_ = fd;
    drop_at_end_ = drop_at_end;
  }
  // The descriptor to wait on for the terminal to take bytes again; -1 when
  // the stream writes blocking.
  int waiting_fd() const { return nonblocking_fd_; }

  // Gathers bytes. NUL bytes are dropped, and every clear-screen sequence
  // is followed by a cursor home, as on the original console. Writing
  // without blocking, it never waits: the host makes room first
  // (room_for), and what still finds none, the terminal taking nothing
  // while a key or a signal ends the wait, is dropped.
  void append(const char* bytes, std::size_t count);
  // True when `count` more bytes fit without a flush that must wait, with
  // a cursor home after each clear among them.
  bool room_for(std::size_t count) const { return length_ + 2 * count + kRoomForHome < kCapacity; }
  // Gathers bytes that are already in the terminal's encoding: they are
  // never converted. NUL bytes are dropped.
  void append_unconverted(const char* bytes, std::size_t count);
  // Hands what is gathered to the terminal. Writing without blocking, it
  // sends what the terminal takes now; the rest waits (behind()) and goes
  // first at the next flush, the bytes gathered meanwhile after it.
  void flush();
  // True when bytes wait for the terminal, or its own queue holds more
  // than about a frame: it is slower than the pace, and the program is to
  // draw nothing more until it has caught up.
  bool behind();
  // Flushes everything, waiting for the terminal as long as it takes, and
  // ends the encoding: a lone lead byte becomes U+FFFD.
  void finish();
  // At the program's end: when the terminal is behind, or may still be
  // showing what it queued then, what it has not shown yet is dropped, here
  // and in its queue (tcflush), so that what follows the program comes at
  // once; else as finish().
  void end();
  bool empty() const { return length_ == 0 && pending_ == 0; }
  // True when bytes the terminal has not taken yet wait here.
  bool waiting() const { return pending_ > 0; }
  // The error of a write that failed (the reader has gone, the disk is
  // full, the output is closed), 0 while none has.
  int failure() const { return failure_; }

 private:
  void write_out(const char* bytes, std::size_t count);
  // Writes without blocking from `bytes`, keeping the rest in converted_.
  void send(const char* bytes, std::size_t count);
  // Sends what waits; true when nothing waits any longer.
  bool send_pending();
  // Sends what waits, waiting for the terminal as long as it takes.
  void wait_out();
  // Keeps the estimate of when the terminal will have shown what it took:
  // `accepted` bytes it has just taken, `full` when it took no more.
  void note_sent(std::size_t accepted, bool full);

  // A write that failed with errno: the rest is dropped.
  void note_failure(int error);

  static constexpr std::size_t kCapacity = 8192;
  static constexpr std::size_t kRoomForHome = 3;  // the cursor home added after a clear
  int fd_;
  int nonblocking_fd_ = -1;
  bool drop_at_end_ = false;
  Encoding encoding_;
  bool broken_ = false;  // the terminal is gone (or stalled at the end): the rest is dropped
  int failure_ = 0;      // errno of the write that failed
  std::optional<SjisToUtf8> converter_;  // on a UTF-8 terminal only
  int clear_matched_ = 0;  // bytes of ESC "[2J" seen so far
  std::size_t length_ = 0;
  std::size_t pending_ = 0;  // bytes at the start of converted_ the terminal has not taken
  // The terminal's speed, measured while it was behind: bytes taken over the
  // time they took, since the current stretch behind began (-1: none).
  std::int64_t behind_since_ns_ = -1;
  std::size_t taken_behind_ = 0;
  double bytes_per_ns_ = 0;        // 0: never found behind
  std::int64_t shown_by_ns_ = -1;  // when it will have shown all it took, at that speed
  char gathered_[kCapacity];
  char converted_[3 * kCapacity + 8];
};

}  // namespace kv
