// The host over a POSIX terminal: output, keys, waits, pace and size.
#include "toolkit/host/posix_terminal.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/host/key_assembly.h"
#include "toolkit/posix/monotonic_clock.h"
#include "toolkit/posix/descriptors.h"
#include "toolkit/posix/signals.h"
#include "toolkit/posix/terminal_session.h"

namespace kv {
namespace {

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

// The event a wait's finding on standard input is: a key to read, or the
// end of input.
Event input_event(Readiness input) {
  switch (input) {
    case Readiness::none:
      break;
    case Readiness::readable:
      return Event::key;
    case Readiness::closed:
      return Event::input_closed;
  }
  return Event::none;
}

}  // namespace

PosixTerminal::PosixTerminal(TerminalSession& session, TerminalSettings settings)
    : session_(session), watch_(session, *this), settings_(settings),
      out_(STDOUT_FILENO, settings.encoding, settings.codeset), pacer_(settings.pace, monotonic_ns),
      glyphs_(shown_glyphs(settings)) {
  keep_standard_descriptors();
  output_is_terminal_ = isatty(STDOUT_FILENO);
  struct stat info {};
  if (fstat(STDIN_FILENO, &info) == 0) {
    input_wakes_ = isatty(STDIN_FILENO) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  }
  session_.set_takes_escapes(settings.takes_escapes);
}

PosixTerminal::~PosixTerminal() {
  if (nonblocking_fd_ >= 0) close(nonblocking_fd_);
}

void PosixTerminal::start_session(const SessionSetup& setup) {
  if (session_.started()) return;
  session_.start(setup);
  pacer_.waited();  // a start in the background may have waited long
}

// Before a stop, all of what is gathered; at the end, what a slow terminal
// has not taken is dropped.
void PosixTerminal::write_out(WriteOut how) {
  if (how == WriteOut::ending) {
    out_.end();
  } else {
    out_.finish();
  }
}

static_assert(Rendition::kMaxSequence <= PendingOutput::kMaxRendition);

std::size_t PosixTerminal::rendition(char* out) const { return out_.rendition().sequence(out); }

Event PosixTerminal::known_event() {
  if (input_event_ != Event::none) return input_event_;
  return resize_waiting() ? Event::resize : Event::none;
}

void PosixTerminal::write(const char* bytes, std::size_t count) {
  send(bytes, count, Form::shift_jis);
}

void PosixTerminal::write_unconverted(const char* bytes, std::size_t count) {
  send(bytes, count, Form::unconverted);
}

void PosixTerminal::write_utf8(const char* bytes, std::size_t count) {
  send(bytes, count, Form::utf8);
}

// Gathers output, charging each byte its time on the console. When what
// is gathered leaves no room, it waits for the terminal as a frame does,
// watching the keyboard meanwhile; what still finds no room once a key
// has ended that wait is not gathered, for the key ends the program.
void PosixTerminal::send(const char* bytes, std::size_t count, Form form) {
  watch_.handle_signals();
  ready();
  if (!out_.room_for(count)) {
    send_output();
    if (!out_.room_for(count) && known_event() != Event::none) return;
  }
  switch (form) {
    case Form::shift_jis:
      out_.append(bytes, count);
      break;
    case Form::unconverted:
      out_.append_unconverted(bytes, count);
      break;
    case Form::utf8:
      out_.append_utf8(bytes, count);
      break;
  }
  check_output();
  if (pacer_.output(count) == PaceStep::catch_up) catch_up();
}

void PosixTerminal::check_output() {
  if (int error = out_.failure(); error != 0) watch_.end_on_output_failure(error, output_is_terminal_);
}

TimeRecord PosixTerminal::local_time() { return time_record_now(); }

// Sleeps until the clock's next whole second, the only change a
// whole-second wait looks for, watching the keyboard meanwhile: a key or a
// resize ends the wait at once.
bool PosixTerminal::clock_wait() {
  watch_.handle_signals();
  if (known_event() != Event::none) return false;
  send_output();
  if (known_event() != Event::none) return false;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  wait_for_input(Pacer::second_wait_ns(now.tv_nsec));
  pacer_.waited();
  return known_event() == Event::none;
}

// The terminal's size as it tells it; false when it does not.
bool PosixTerminal::terminal_size(ScreenSize& size) const {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  size = {ws.ws_row, ws.ws_col};
  return true;
}

// The screen to draw on: the terminal's (80 by 24 when it does not tell),
// or the size asked for. A terminal known to be smaller than that gives
// no screen at all (0 by 0), so that the program blanks it and waits, as
// on any screen too small, rather than piling glyphs up at its edges.
ScreenSize PosixTerminal::drawable_size(ScreenSize& terminal) const {
  bool known = terminal_size(terminal);
  if (!known) terminal = {0, 0};
  if (!size_forced()) return known ? terminal : ScreenSize{};
  if (known && (terminal.rows < settings_.size.rows || terminal.columns < settings_.size.columns)) {
    return {0, 0};
  }
  return settings_.size;
}

// A clear erases the whole terminal, whatever part of it is drawn on.
void PosixTerminal::fill_clears_over(ScreenSize drawn) {
  if (!fills_clears_) return;
  ScreenSize terminal;
  if (!terminal_size(terminal)) terminal = drawn;
  out_.fill_clears(terminal.rows, terminal.columns);
}

ScreenSize PosixTerminal::screen_size() {
  clear_resize_signal();
  resize_pending_ = false;
  size_ = drawable_size(terminal_);
  fill_clears_over(size_);
  session_.set_drawn_rows(size_.rows);
  return size_;
}

bool PosixTerminal::size_refused(ScreenSize& asked, ScreenSize& terminal) {
  if (!size_forced() || size_.rows > 0 || terminal_.rows == 0) return false;
  asked = settings_.size;
  terminal = terminal_;
  return true;
}

// A SIGWINCH that leaves the screen as it was (tmux sends one when a client
// attaches; a size asked for stays while the terminal holds it) is no
// resize: the drawing goes on. A terminal still too small for the size
// asked for that changes size is one, so that what it is told is told anew.
bool PosixTerminal::resize_waiting() {
  if (resize_signalled()) {
    clear_resize_signal();  // first, so that a signal arriving meanwhile is seen next time
    ScreenSize terminal;
    ScreenSize drawable = drawable_size(terminal);
    ScreenSize unused_asked, unused_terminal;
    bool refused = size_refused(unused_asked, unused_terminal);
    if (!(drawable == size_) || (refused && !(terminal == terminal_))) resize_pending_ = true;
    fill_clears_over(size_);  // the terminal around a size asked for may have changed
  }
  return resize_pending_;
}

// Sleeps until a key or a resize, looking again as often as the host asks
// (idle_wake_ns).
void PosixTerminal::wait_event() {
  std::int64_t wake_ns = idle_wake_ns();
  for (;;) {
    watch_.handle_signals();
    if (known_event() != Event::none) return;
    send_output();
    if (known_event() != Event::none) return;
    if (!input_wakes_ && poll_input() != Event::none) return;
    watch_foreground();
    wait_for_input(wake_ns);
  }
}

// A key poll: the pacer tells whether it asks the system (pacer.h).
Event PosixTerminal::poll_event() {
  watch_.handle_signals();
  ready();
  if (Event known = known_event(); known != Event::none) return known;
  switch (pacer_.key_poll()) {
    case PaceStep::go_on:
      return Event::none;
    case PaceStep::poll:
      send_output();
      poll_input();
      return known_event();
    case PaceStep::catch_up:
      break;
  }
  return catch_up();
}

void PosixTerminal::busy_delay(unsigned count) {
  watch_.handle_signals();
  if (pacer_.busy_delay(count) == PaceStep::catch_up) catch_up();
}

// Writes the gathered output, then sleeps until real time is a little past
// the virtual clock, waking early for a key, a resize or a signal. While a
// key or a resize waits it does not sleep: the program runs on to its next
// key poll. Returns what waits then.
Event PosixTerminal::catch_up() {
  watch_foreground();
  send_output();
  if (known_event() == Event::none) wait_for_input(pacer_.sleep_ns());
  pacer_.woke();
  return known_event();
}

// Sleeps up to timeout_ns (negative: until something happens) on standard
// input and the signals, acting on each signal as it comes; a key, the end
// of input or a resize ends the sleep. Input that cannot be slept on (a
// file, or one that has ended) is not watched, and the next key poll looks
// at it instead. Returns the key or the end of input known then.
Event PosixTerminal::wait_for_input(std::int64_t timeout_ns) {
  std::int64_t end = timeout_ns < 0 ? -1 : monotonic_ns() + timeout_ns;
  for (;;) {
    std::int64_t left = end < 0 ? -1 : end - monotonic_ns();
    if (end >= 0 && left < 0) left = 0;
    WakeResult woken = wait_until_woken(input_wakes_ ? STDIN_FILENO : -1, left);
    take_wake(woken);
    if (known_event() != Event::none || !woken.signal) return input_event_;
  }
}

// Acts on the signals and notes the input after a wait.
void PosixTerminal::take_wake(const WakeResult& woken) {
  watch_.handle_signals();
  if (!input_wakes_) {
    pacer_.input_unwatched();
  } else {
    pacer_.input_watched();
  }
  note_input(input_event(woken.input));
  if (woken.input == Readiness::closed) input_wakes_ = false;
}

// Input found waiting: a key, or the end of input. What was noted first
// stays until read.
void PosixTerminal::note_input(Event found) {
  if (input_event_ == Event::none) input_event_ = found;
}

// Hands the gathered output to the terminal. A terminal slower than the
// pace holds the program here, drawing nothing more, until it has taken
// what waits or a key, a resize or a signal comes: the next frame is late
// rather than piled up, and the key is seen within a frame whatever the
// terminal's speed. Bytes waiting are sent as the terminal takes them; a
// serial line's own queue over its budget is looked at again shortly.
void PosixTerminal::send_output() {
  out_.flush();
  check_output();
  if (!out_.behind()) return;
  constexpr std::int64_t kQueueLookNs = 10'000'000;
  while (out_.behind() && known_event() == Event::none) {
    watch_foreground();
    bool waiting = out_.waiting();
    WakeResult woken = wait_until_woken(input_wakes_ ? STDIN_FILENO : -1,
                                        waiting ? pace::kSlackNs : kQueueLookNs,
                                        waiting ? out_.waiting_fd() : -1);
    take_wake(woken);
    if (!input_wakes_ && poll_input() != Event::none) break;
    out_.flush();
    check_output();
  }
  pacer_.waited();  // the pace goes on from here, without hurrying to make up
}

// One look at standard input without waiting. A hang-up or an error with
// nothing to read (a pipe whose writer has gone, a closed descriptor) is
// the end of input, which ends a program as a key does, so that one
// without a keyboard ends. Returns the key or the end of input known then.
Event PosixTerminal::poll_input() {
  watch_foreground();
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) > 0) {
    note_input((input.revents & POLLIN) != 0 ? Event::key : Event::input_closed);
  }
  pacer_.input_watched();
  return input_event_;
}

// Blocks until a key comes, watching the signals too, so that one arriving
// just before the wait still ends it.
int PosixTerminal::read_key() {
  watch_.handle_signals();
  ready();
  out_.flush();
  check_output();
  input_event_ = Event::none;
  pacer_.input_unwatched();  // keys typed ahead are looked for at the next poll
  for (;;) {
    if (input_wakes_) {
      WakeResult woken = wait_until_woken(STDIN_FILENO, -1);
      watch_.handle_signals();
      if (woken.input == Readiness::none) continue;
    }
    unsigned char byte = 0;
    ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) {
      if (session_.keyboard_is_terminal()) {
        take_rest_of_key(STDIN_FILENO, byte, settings_.encoding);
      }
      pacer_.waited();
      return byte;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      watch_.handle_signals();
      if (!input_wakes_) return -1;
      continue;
    }
    if (n == 0 && session_.keyboard_is_terminal()) {
      // A terminal reads nothing only once it has hung up, and the poll may
      // see that before the hang-up's SIGHUP arrives: the program ends as
      // that SIGHUP ends it, whichever came first (unless it is ignored).
      raise(SIGHUP);
      watch_.handle_signals();
    }
    return -1;  // end of input or an error: counts as the key
  }
}

}  // namespace kv
