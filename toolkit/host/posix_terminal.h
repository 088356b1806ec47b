// The host for the real programs: a POSIX terminal on standard input and
// output, with the pace of the period machine kept by sleeping.
#pragma once

#include "toolkit/services/host.h"
#include "toolkit/host/output_stream.h"
#include "toolkit/host/pacer.h"
#include "toolkit/host/settings.h"
#include "toolkit/posix/signals.h"
#include "toolkit/posix/terminal_session.h"

namespace kv {

enum class TerminalRole {
  display,   // keyboard mode, autowrap off and the cursor hidden from start to end
  launcher,  // keyboard mode only once it writes or asks for a key
};

class PosixTerminal final : public Host {
 public:
  PosixTerminal(TerminalRole role, TerminalSettings settings);
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  void write(const char* bytes, std::size_t count) override;
  void write_unconverted(const char* bytes, std::size_t count) override;
  TimeRecord local_time() override;
  bool clock_wait() override;
  Event poll_event() override;
  int read_key() override;
  void busy_delay(unsigned count) override;
  ScreenSize screen_size() override;
  bool resize_waiting() override;
  void wait_event() override;
  void write_utf8(const char* bytes, std::size_t count) override;
  // The setting's glyphs where the encoding holds them, else the stand-ins
  // it holds: plain ones go to a Shift-JIS or ASCII terminal in ASCII.
  Glyphs glyphs() override { return glyphs_; }
  bool japanese_messages() override { return settings_.japanese_messages; }
  bool size_refused(ScreenSize& asked, ScreenSize& terminal) override;
  // A key, the end of input or a resize already known, without a look at
  // the input and without a charge.
  Event known_event() override;

  // Writes what is gathered and hands the terminal back as it was found
  // (session.stop); the launcher does this before it starts a command
  // (`cut_off`), and at the end of a cycle's hold (`own` for a key or an
  // orderly signal).
  void release(Ending ending = Ending::cut_off);
  // The launcher, for the whole of a cycle: the keyboard modes of its
  // session, without signal handlers (the launcher takes its signals in
  // its job's wait); its end writes the hand-back, then the clean screen or
  // with the last frame kept the cursor to the start of the last row.
  void hold_keyboard();
  // Stops the program's job by `signal` while the keyboard is held (the
  // launcher between two lines of a cycle), as a stop during a line does:
  // the terminal handed back as found, the whole group stopped, and the
  // held modes set again once it goes on in the foreground.
  void stop_holding(int signal);
  // False for a terminal that shows escape sequences as text.
  bool takes_escapes() const { return settings_.takes_escapes; }

 private:
  void enter();
  enum class Form { shift_jis, unconverted, utf8 };
  void send(const char* bytes, std::size_t count, Form form);
  Event catch_up();
  Event wait_for_input(std::int64_t timeout_ns);
  void take_wake(const WakeResult& woken);
  void note_input(Event found);
  void send_output();
  // Ends the program when a write to standard output has failed.
  void check_output();
  Event poll_input();
  void watch_foreground();
  bool terminal_size(ScreenSize& size) const;
  // The screen to draw on, and the terminal's size as it tells it (0 by 0
  // when it does not).
  ScreenSize drawable_size(ScreenSize& terminal) const;
  void fill_clears_over(ScreenSize drawn);
  bool size_forced() const { return settings_.size.rows > 0 && settings_.size.columns > 0; }

  TerminalRole role_;
  TerminalSettings settings_;
  OutputStream out_;
  int nonblocking_fd_ = -1;  // the terminal again, written without blocking (display programs)
  bool output_is_terminal_ = false;  // standard output was a terminal at the start
  bool input_wakes_ = false;  // standard input can be slept on with poll
  Event input_event_ = Event::none;  // a key or the end of input known to wait
  bool fills_clears_ = false;  // a black screen on a terminal that erases to its own colour
  bool resize_pending_ = false;  // the size has changed since screen_size() was asked
  ScreenSize size_;              // the size screen_size() last gave
  ScreenSize terminal_;          // the terminal's size then
  Glyphs glyphs_;
  std::int64_t foreground_checked_ns_ = 0;  // when watch_foreground() last asked
  Pacer pacer_;  // on the monotonic clock
};

}  // namespace kv
