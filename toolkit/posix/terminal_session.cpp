// The terminal session: its start, suspend, resume and stop.
#include "toolkit/posix/terminal_session.h"

#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "toolkit/posix/descriptors.h"
#include "toolkit/posix/job_control.h"
#include "toolkit/posix/signals.h"
#include "toolkit/posix/warnings.h"

namespace kv {
namespace {

// Plain data, made before any code runs: a handler may reach it.
constinit TerminalSession session;

// The status a display program ends with when the terminal is another
// job's for good: that of a hang-up.
constexpr int kLostTerminalStatus = 128 + SIGHUP;

// async-signal-safe
void fault_stop() { TerminalSession::the().stop_at_fault(); }

// The terminal's last row, or the drawn screen's when it does not tell.
int last_row(int drawn_rows) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return drawn_rows;
}

// Appends "ESC [ row ; 1 H" at `out`: the cursor to the start of `row`.
std::size_t put_row_start(char* out, int row) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + row % 10);
    row /= 10;
  } while (row > 0 && n < 11);
  std::size_t count = 0;
  out[count++] = '\x1b';
  out[count++] = '[';
  while (n > 0) out[count++] = digits[--n];
  out[count++] = ';';
  out[count++] = '1';
  out[count++] = 'H';
  return count;
}

// False when standard input is no keyboard: not a terminal, and at its end
// or readable at once (/dev/null, a file), which the first key poll takes
// as the key.
bool keyboard_waits() {
  if (isatty(STDIN_FILENO)) return true;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) == 0;
}

}  // namespace

TerminalSession& TerminalSession::the() { return session; }

void TerminalSession::save_found() {
  if (found_saved_) return;
  found_saved_ = true;
  have_modes_ = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &found_) == 0;
}

// A display writes its framing; a hold only the hand-back at its end, and
// only while it has the terminal (not to a shell that took it).
bool TerminalSession::writes_framing() const {
  if (!takes_escapes_) return false;
  return display() || (setup_.kind == SessionKind::hold && foreground() == Foreground::ours);
}

void TerminalSession::start(const SessionSetup& setup) {
  if (started()) return;
  if (setup.kind == SessionKind::hold) {
    install_fault_handlers(fault_stop);
  } else {
    install_signal_handlers(fault_stop);
  }
  setup_ = setup;
  if (setup.kind != SessionKind::hold) {
    wait_for_foreground(display() ? NoKeyboard::ends : NoKeyboard::waits);
  }
  save_found();
  if (have_modes_) {
    program_ = found_;
    // Keys arrive one at a time, unseen; Ctrl-C, Ctrl-Z, Ctrl-S and the
    // like are keys like any other. Newlines go out as written.
    program_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    program_.c_iflag &= ~static_cast<tcflag_t>(IXON);
    program_.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    program_.c_cc[VMIN] = 1;
    program_.c_cc[VTIME] = 0;
  }
  started_ = 1;
  apply();
}

void TerminalSession::suspend() {
  if (!started()) return;
  suspended_ = true;
  hand_back_found(framing_hand_back());
}

void TerminalSession::resume(const char* rendition, std::size_t count) {
  if (!started()) return;
  if (display()) wait_for_foreground(NoKeyboard::waits);
  suspended_ = false;
  apply(rendition, count);
}

bool TerminalSession::needs_resume() const {
  if (!started()) return false;
  if (suspended_) return true;
  termios now{};
  if (!have_modes_ || foreground() == Foreground::another_group) return false;
  if (tcgetattr(STDIN_FILENO, &now) != 0) return false;
  return now.c_iflag != program_.c_iflag || now.c_oflag != program_.c_oflag ||
         now.c_lflag != program_.c_lflag || now.c_cc[VMIN] != program_.c_cc[VMIN] ||
         now.c_cc[VTIME] != program_.c_cc[VTIME];
}

void TerminalSession::stop(Ending ending) {
  if (!started()) return;
  started_ = 0;  // first: a fault inside the stop finds nothing more to do
  HandBack framing = framing_hand_back();
  bool own = ending == Ending::own && framing == HandBack::with_sequence &&
             foreground() != Foreground::another_group;
  if (!own) {
    hand_back_found(framing);
    return;
  }
  SigttouHeld held;
  // One write, so that nothing comes between the reset and the clear.
  char bytes[sizeof kHandBackSequence + sizeof kCleanScreenSequence + 24];
  std::size_t count = sizeof kHandBackSequence - 1;
  std::memcpy(bytes, kHandBackSequence, count);
  if (setup_.keep_screen) {
    count += put_row_start(bytes + count, last_row(drawn_rows_));
  } else {
    std::memcpy(bytes + count, kCleanScreenSequence, sizeof kCleanScreenSequence - 1);
    count += sizeof kCleanScreenSequence - 1;
  }
  write_all(STDOUT_FILENO, bytes, count);
  hand_back_found(HandBack::modes_only);
  // The warnings again, where they can be read, once the drawing is gone.
  if (display()) repeat_warnings();
}

void TerminalSession::end_lost() {
  bool drawn = started() && display();
  started_ = 0;
  if (drawn) {
    SigttouHeld held;
    write_all(STDOUT_FILENO, kHandBackSequence, sizeof kHandBackSequence - 1);
  }
  _exit(kLostTerminalStatus);
}

void TerminalSession::guard_faults() { install_fault_handlers(fault_stop); }

void TerminalSession::stop_at_fault() {
  bool was_lent = lent_ != 0;
  lent_ = 0;
  if (was_lent && foreground(STDIN_FILENO) != Foreground::ours) give_terminal(getpgrp());
  if (started()) {
    stop(Ending::cut_off);
  } else if (was_lent) {
    hand_back_found(HandBack::after_command);  // as after any line
  }
}

void TerminalSession::hand_back_found(HandBack how) const {
  SigttouHeld held;
  bool sequence = how == HandBack::with_sequence ||
                  (how == HandBack::after_command && isatty(STDOUT_FILENO) == 1);
  if (sequence && takes_escapes_) {
    write_all(STDOUT_FILENO, kHandBackSequence, sizeof kHandBackSequence - 1);
  }
  // Not for another job's terminal; one that is not ours to share tells no foreground.
  if (have_modes_ && foreground(STDIN_FILENO) != Foreground::another_group) {
    tcsetattr(STDIN_FILENO, TCSANOW, &found_);
  }
}

// The program's modes, when it has the foreground, and a display
// program's framing, followed in the same write by `rendition`.
void TerminalSession::apply(const char* rendition, std::size_t count) const {
  if (have_modes_ && foreground() != Foreground::another_group) {
    tcsetattr(STDIN_FILENO, TCSANOW, &program_);
  }
  if (!display()) return;
  const char* framing = setup_.black ? kProgramOnBlack : kProgramOnOwnBackground;
  std::size_t length = setup_.black ? sizeof kProgramOnBlack - 1 : sizeof kProgramOnOwnBackground - 1;
  char bytes[sizeof kProgramOnBlack + 64];
  if (count > sizeof bytes - length) count = 0;  // longer than any rendition kept
  std::memcpy(bytes, framing, length);
  if (count > 0) std::memcpy(bytes + length, rendition, count);
  write_all(STDOUT_FILENO, bytes, length + count);
}

// A display program in the background asks the terminal for the
// foreground (claim_terminal): the system stops its group, as a job that
// sets modes, the shell reports it stopped, and `fg` continues it in the
// foreground; a group that nothing can continue (orphaned) ends at once.
// A display program starting without a keyboard (NoKeyboard::ends) ends at
// once, touching nothing. A signal that ends it meanwhile ends it with
// nothing to restore.
void TerminalSession::wait_for_foreground(NoKeyboard no_keyboard) {
  while (foreground() == Foreground::another_group) {
    if (ending_signal() != 0) end_by_signal(ending_signal());
    // Its first key poll would end it.
    if (no_keyboard == NoKeyboard::ends && !keyboard_waits()) _exit(0);
    Claim claim = claim_terminal();
    if (claim == Claim::orphaned) end_lost();
    if (claim == Claim::unknown && foreground() == Foreground::another_group) {
      wait_until_woken(-1, 1'000'000'000);
    }
    forget_stop_and_continue();
  }
}

}  // namespace kv
