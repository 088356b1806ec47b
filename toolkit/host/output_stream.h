// The output stream of a program on the terminal: bytes gathered in call
// order and written with one call per flush, converted to UTF-8 when the
// terminal wants it. On a terminal that may be slower than the pace, the
// stream writes without blocking and keeps what the terminal has not taken
// yet, so that the program can go on watching its keyboard meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "toolkit/host/encoding.h"
#include "toolkit/host/rendition.h"

namespace kv {

class OutputStream {
 public:
  // `codeset` names the codeset for Encoding::codeset.
  OutputStream(int fd, Encoding encoding, const char* codeset = "UTF-8")
      : fd_(fd) {
    if (encoding == Encoding::utf8) converter_.emplace();
    if (encoding == Encoding::codeset) {
      converter_.emplace("CP932", codeset);
      utf8_converter_.emplace(codeset);
    }
  }

  // What end() does with what a terminal has not shown. A paced program's
  // terminal that is behind at the end is slower than the pace, so the rest
  // may be dropped; an unpaced program outruns any terminal, and sends
  // every byte.
  enum class AtEnd { sends_all, may_drop };
  // From now on writes go through `fd`, a non-blocking description of
  // the same terminal, and the stream keeps what the terminal does not take.
  void write_without_blocking(int fd, AtEnd at_end) {
    nonblocking_fd_ = fd;
    drop_at_end_ = at_end == AtEnd::may_drop;
  }
  // The descriptor to wait on for the terminal to take bytes again; -1 when
  // the stream writes blocking.
  int waiting_fd() const { return nonblocking_fd_; }

  // Gathers bytes. NUL bytes are dropped, and every clear-screen sequence
  // is followed by a cursor home, as on the original console; with the
  // clears filled, by spaces over the whole screen too. Writing without
  // blocking, it waits only to make room for a fill: the host makes room
  // first (room_for), and what finds none, the terminal taking nothing
  // while a key or a signal ends the wait, is not gathered.
  void append(const char* bytes, std::size_t count);
  // True when `count` more bytes fit without a flush that must wait, with
  // a cursor home after each clear among them.
  bool room_for(std::size_t count) const { return length_ + 2 * count + kRoomForHome < kCapacity; }
  // On a terminal that erases to its own colour rather than the one in
  // force (GNU screen), every clear is followed by spaces in the colour in
  // force over each cell of the screen of `rows` by `columns`, then the
  // cursor home, so that what is cleared comes out as a terminal that
  // erases in colour shows it. 0 rows: clears are left as they are.
  void fill_clears(int rows, int columns) {
    fill_rows_ = rows;
    fill_columns_ = columns;
  }
  // Gathers bytes that are already in the terminal's encoding: they are
  // never converted. NUL bytes are dropped.
  void append_unconverted(const char* bytes, std::size_t count);
  // Gathers UTF-8 text (a stand-in glyph): converted to the codeset of a
  // terminal of another, else as append_unconverted.
  void append_utf8(const char* bytes, std::size_t count);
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
  // On a terminal that joins a half-width sound mark to the character
  // before it (foot), each mark that follows a character is drawn in its
  // own cell: the cell before it erased first, the mark written with a
  // cursor position of its own, then the character before it again, so
  // that the cells show what they show elsewhere.
  void separate_sound_marks() { separate_marks_ = true; }
  // The colours and effects the bytes gathered so far put in force.
  const Rendition& rendition() const { return rendition_; }
  // True when bytes the terminal has not taken yet wait here.
  bool waiting() const { return pending_ > 0; }
  // The error of a write that failed (the reader has gone, the disk is
  // full, the output is closed), 0 while none has.
  int failure() const { return failure_; }

 private:
  void write_out(const char* bytes, std::size_t count);
  // Gathers one byte, handing what is gathered to the terminal when full.
  void gather(char byte);
  void flush_gathered();
  void gather(const char* bytes);
  void fill_screen();
  void gather_position(int row, int column);
  void gather_separated_mark(char mark);
  void follow_cursor(char byte);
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
  bool broken_ = false;  // the terminal is gone (or stalled at the end): the rest is dropped
  int failure_ = 0;      // errno of the write that failed
  std::optional<SjisConverter> converter_;  // on a terminal of a codeset other than Shift-JIS
  std::optional<Utf8Converter> utf8_converter_;  // on one of a codeset other than UTF-8
  int clear_matched_ = 0;  // bytes of ESC "[2J" seen so far
  Rendition rendition_;
  int fill_rows_ = 0;  // the screen a clear is filled over (fill_clears)
  int fill_columns_ = 0;
  // Where the cursor is, as far as the gathered bytes tell it: known after
  // a cursor position, while single-byte characters follow it (for
  // separate_sound_marks).
  bool separate_marks_ = false;
  bool cursor_known_ = false;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  char last_character_ = 0;  // the single-byte character just before the cursor, 0 none
  int sequence_state_ = 0;   // 0 text, 1 after ESC, 2 in parameters, 3 after a lead byte
  int sequence_values_[2] = {};
  int sequence_count_ = 0;
  std::size_t length_ = 0;
  std::size_t pending_ = 0;  // bytes at the start of converted_ the terminal has not taken
  // The terminal's speed, measured while it was behind: bytes taken over the
  // time they took, since the current stretch behind began (-1: none).
  std::int64_t behind_since_ns_ = -1;
  std::size_t taken_behind_ = 0;
  double bytes_per_ns_ = 0;        // 0: never found behind
  std::int64_t shown_by_ns_ = -1;  // when it will have shown all it took, at that speed
  char gathered_[kCapacity];
  char converted_[kMostBytesPerByte * kCapacity + 8];
};

}  // namespace kv
