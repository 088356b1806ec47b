#include "toolkit/terminal/posix_terminal.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/terminal/pace.h"
#include "toolkit/terminal/terminal_state.h"

namespace kv {
namespace {

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void sleep_ns(std::int64_t ns) {
  if (ns <= 0) return;
  timespec span{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  clock_nanosleep(CLOCK_MONOTONIC, 0, &span, nullptr);  // a signal ends it early
}

TimeRecord time_record_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  TimeRecord record;
  record.hour = static_cast<std::uint8_t>(local.tm_hour);
  record.minute = static_cast<std::uint8_t>(local.tm_min);
  record.second = static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  record.hundredths = static_cast<std::uint8_t>(now.tv_nsec / 10'000'000);
  return record;
}

// The output stream of the one terminal host, written out before the
// program ends or stops on a signal.
OutputStream* current_output = nullptr;

void flush_current_output() {
  if (current_output == nullptr) return;
  current_output->finish();
}

}  // namespace

PosixTerminal::PosixTerminal(TerminalRole role, TerminalSettings settings)
    : role_(role), settings_(settings), out_(STDOUT_FILENO, settings.encoding) {
  struct stat info {};
  if (fstat(STDIN_FILENO, &info) == 0) {
    input_wakes_ = isatty(STDIN_FILENO) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  }
  virtual_ns_ = monotonic_ns();
  quiet_until_ns_ = virtual_ns_;
  current_output = &out_;
  if (role_ == TerminalRole::display) enter();
}

PosixTerminal::~PosixTerminal() {
  out_.finish();
  leave_terminal_state();
  current_output = nullptr;
}

void PosixTerminal::enter() {
  if (entered_) return;
  entered_ = true;
  enter_terminal_state(role_ == TerminalRole::display);
}

void PosixTerminal::release() {
  out_.finish();
  leave_terminal_state();
  entered_ = false;
}

void PosixTerminal::write(const char* bytes, std::size_t count) {
  handle_terminal_signals(flush_current_output);
  if (role_ == TerminalRole::launcher) enter();  // its messages go out untranslated too
  out_.append(bytes, count);
  if (settings_.pace <= 0) return;
  charge(static_cast<std::int64_t>(count) * pace::kOutputByteNs);
  if (virtual_ns_ > quiet_until_ns_ + pace::kOutputSlackNs) catch_up();
}

void PosixTerminal::write_unconverted(const char* bytes, std::size_t count) {
  handle_terminal_signals(flush_current_output);
  if (role_ == TerminalRole::launcher) enter();
  out_.append_unconverted(bytes, count);
  if (settings_.pace <= 0) return;
  charge(static_cast<std::int64_t>(count) * pace::kOutputByteNs);
  if (virtual_ns_ > quiet_until_ns_ + pace::kOutputSlackNs) catch_up();
}

TimeRecord PosixTerminal::local_time() { return time_record_now(); }

// Sleeps until the clock's next whole second, the only change a
// whole-second wait looks for; the keyboard is not watched meanwhile.
bool PosixTerminal::clock_wait() {
  handle_terminal_signals(flush_current_output);
  if (key_seen_ || resize_waiting()) return false;
  out_.flush();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  sleep_ns(1'000'000'000 - now.tv_nsec + 1'000'000);
  handle_terminal_signals(flush_current_output);
  return !(key_seen_ || resize_waiting());
}

ScreenSize PosixTerminal::screen_size() {
  clear_resize_signal();
  if (settings_.size.rows > 0 && settings_.size.columns > 0) return settings_.size;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    return {ws.ws_row, ws.ws_col};
  }
  return {};
}

// A size the user asked for stays, whatever the terminal does.
bool PosixTerminal::resize_waiting() {
  return resize_signalled() && !(settings_.size.rows > 0 && settings_.size.columns > 0);
}

void PosixTerminal::wait_event() {
  for (;;) {
    handle_terminal_signals(flush_current_output);
    if (key_seen_ || resize_waiting()) return;
    out_.flush();
    if (!input_wakes_) {
      if (poll_input()) return;
      sleep_ns(pace::kLongestSleepNs);
      continue;
    }
    wait_for_input(pace::kLongestSleepNs * 10);
  }
}

bool PosixTerminal::key_waiting() {
  handle_terminal_signals(flush_current_output);
  if (role_ == TerminalRole::launcher) enter();
  if (key_seen_ || resize_waiting()) return true;
  if (settings_.pace <= 0) {
    out_.flush();
    return poll_input();
  }
  charge(pace::kKeyPollNs);
  if (virtual_ns_ <= quiet_until_ns_) {
    if (!must_poll_) return false;  // no key had come by then
    must_poll_ = false;
    out_.flush();
    return poll_input();
  }
  must_poll_ = false;
  return catch_up();
}

void PosixTerminal::busy_delay(unsigned count) {
  handle_terminal_signals(flush_current_output);
  if (settings_.pace <= 0) return;
  charge(static_cast<std::int64_t>(count) * pace::kBusyCountNs);
  if (virtual_ns_ > quiet_until_ns_) catch_up();
}

void PosixTerminal::charge(std::int64_t nominal_ns) {
  virtual_ns_ += static_cast<std::int64_t>(static_cast<double>(nominal_ns) * settings_.pace);
}

// Writes the gathered output, then sleeps until real time is a little past
// the virtual clock, waking early for a key. Returns true when a key (or
// the end of input) is waiting.
bool PosixTerminal::catch_up() {
  out_.flush();
  std::int64_t now = monotonic_ns();
  if (virtual_ns_ < now - pace::kMostLagNs) virtual_ns_ = now - pace::kMostLagNs;
  std::int64_t sleep = virtual_ns_ + pace::kSlackNs - now;
  if (sleep > pace::kLongestSleepNs) sleep = pace::kLongestSleepNs;
  bool key = wait_for_input(sleep);
  quiet_until_ns_ = monotonic_ns();
  return key || resize_waiting();
}

// Sleeps up to timeout_ns on standard input. Input that cannot be slept on
// (a file, or one that has ended) is polled once and the rest is a plain sleep.
bool PosixTerminal::wait_for_input(std::int64_t timeout_ns) {
  if (timeout_ns < 0) timeout_ns = 0;
  if (!input_wakes_) {
    if (poll_input()) return true;
    sleep_ns(timeout_ns);
    return false;
  }
  pollfd input{STDIN_FILENO, POLLIN, 0};
  int timeout_ms = static_cast<int>((timeout_ns + 999'999) / 1'000'000);
  int ready = poll(&input, 1, timeout_ms);
  handle_terminal_signals(flush_current_output);
  if (ready > 0) {
    key_seen_ = true;
    if ((input.revents & POLLIN) == 0) input_wakes_ = false;  // hung up or closed
  }
  return key_seen_;
}

// One look at standard input without waiting. The end of input, a hang-up
// or an error counts as a key, so a program without a keyboard ends.
bool PosixTerminal::poll_input() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) > 0) key_seen_ = true;
  return key_seen_;
}

int PosixTerminal::read_key() {
  handle_terminal_signals(flush_current_output);
  if (role_ == TerminalRole::launcher) enter();
  out_.flush();
  key_seen_ = false;
  must_poll_ = true;  // keys typed ahead are looked for at the next poll
  for (;;) {
    unsigned char byte = 0;
    ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) {
      if (keyboard_is_terminal()) take_rest_of_key(byte);
      quiet_until_ns_ = monotonic_ns();
      if (virtual_ns_ < quiet_until_ns_) virtual_ns_ = quiet_until_ns_;
      return byte;
    }
    if (n < 0 && errno == EINTR) {
      handle_terminal_signals(flush_current_output);
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      pollfd input{STDIN_FILENO, POLLIN, 0};
      poll(&input, 1, -1);
      continue;
    }
    return -1;  // end of input or an error: counts as the key
  }
}

// A key of a terminal may send several bytes at once: an escape sequence
// (ESC "[" ... final byte, or ESC "O" and one byte), ESC before a key held
// with Alt, or a multi-byte character. When its remaining bytes are already
// waiting they are part of the same key and are read too; separate keys
// typed ahead stay for whatever reads next.
void PosixTerminal::take_rest_of_key(unsigned char first) {
  auto next = [](unsigned char& byte) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0 || (input.revents & POLLIN) == 0) return false;
    return ::read(STDIN_FILENO, &byte, 1) == 1;
  };
  unsigned char byte = 0;
  if (first == 0x1B) {
    if (!next(byte)) return;
    if (byte == '[') {
      // Parameters and intermediates up to the final byte, at most 32 bytes.
      for (int i = 0; i < 32 && next(byte); ++i) {
        if (byte >= 0x40 && byte <= 0x7E) return;
      }
    } else if (byte == 'O') {
      next(byte);
    }
    return;
  }
  int trail = 0;
  if (settings_.encoding == Encoding::utf8) {
    if (first >= 0xC2 && first <= 0xDF) trail = 1;
    else if (first >= 0xE0 && first <= 0xEF) trail = 2;
    else if (first >= 0xF0 && first <= 0xF4) trail = 3;
  } else if ((first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xFC)) {
    trail = 1;
  }
  for (int i = 0; i < trail && next(byte); ++i) {
  }
}

}  // namespace kv
