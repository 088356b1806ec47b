// The host for the real programs: a POSIX terminal on standard input and
// output, with the pace of the period machine kept by sleeping. What one
// kind of program does with its terminal more than that is a host of its
// own on this one (display_terminal.h, message_terminal.h).
#pragma once

#include "toolkit/host/output_stream.h"
#include "toolkit/host/pacer.h"
#include "toolkit/host/settings.h"
#include "toolkit/posix/session_watch.h"
#include "toolkit/posix/signals.h"
#include "toolkit/posix/terminal_session.h"
#include "toolkit/services/host.h"

namespace kv {

class PosixTerminal : public Host, private PendingOutput {
 public:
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

  // False for a terminal that shows escape sequences as text.
  bool takes_escapes() const { return settings_.takes_escapes; }

 protected:
  // The host over `session`, which it starts and stops.
  PosixTerminal(TerminalSession& session, TerminalSettings settings);

  // Before output or a key read: a host that starts its session only then
  // starts it here.
  virtual void ready() {}
  // How long a wait for a key or a resize sleeps before it looks again
  // (negative: until one comes).
  virtual std::int64_t idle_wake_ns() const { return -1; }
  // A look at whether the program still has the terminal, where it cares.
  virtual void watch_foreground() {}

  // Starts the session unless it is started.
  void start_session(const SessionSetup& setup);
  // Ends the program when a write to standard output has failed.
  void check_output();
  Event poll_input();
  // The screen to draw on, and the terminal's size as it tells it (0 by 0
  // when it does not).
  ScreenSize drawable_size(ScreenSize& terminal) const;
  void fill_clears_over(ScreenSize drawn);

  TerminalSession& session_;
  SessionWatch watch_;
  TerminalSettings settings_;
  OutputStream out_;
  int nonblocking_fd_ = -1;  // the terminal again, written without blocking (display programs)
  bool input_wakes_ = false;  // standard input can be slept on with poll
  bool fills_clears_ = false;  // a black screen on a terminal that erases to its own colour
  Pacer pacer_;  // on the monotonic clock

 private:
  enum class Form { shift_jis, unconverted, utf8 };
  void write_out(WriteOut how) override;
  std::size_t rendition(char* out) const override;
  void send(const char* bytes, std::size_t count, Form form);
  Event catch_up();
  Event wait_for_input(std::int64_t timeout_ns);
  void take_wake(const WakeResult& woken);
  void note_input(Event found);
  void send_output();
  bool terminal_size(ScreenSize& size) const;
  bool size_forced() const { return settings_.size.rows > 0 && settings_.size.columns > 0; }

  bool output_is_terminal_ = false;  // standard output was a terminal at the start
  Event input_event_ = Event::none;  // a key or the end of input known to wait
  bool resize_pending_ = false;  // the size has changed since screen_size() was asked
  ScreenSize size_;              // the size screen_size() last gave
  ScreenSize terminal_;          // the terminal's size then
  Glyphs glyphs_;
};

}  // namespace kv
