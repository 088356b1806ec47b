#include "toolkit/terminal/terminal_state.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace kv {
namespace {

// Everything a signal handler touches is plain data.
termios saved_modes;
termios program_modes;
bool have_modes = false;
bool autowrap_changed = false;
bool active = false;
volatile std::sig_atomic_t pending_end = 0;  // the terminating signal, or 0
volatile std::sig_atomic_t pending_stop = 0;
volatile std::sig_atomic_t pending_continue = 0;
volatile std::sig_atomic_t pending_resize = 0;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr char kAutowrapOff[] = "\x1b[?7l";
constexpr char kAutowrapOn[] = "\x1b[?7h";

// async-signal-safe
extern "C" void record_signal(int signal) {
  if (signal == SIGTSTP) {
    pending_stop = 1;
  } else if (signal == SIGCONT) {
    pending_continue = 1;
  } else if (signal == SIGWINCH) {
    pending_resize = 1;
  } else if (pending_end == 0) {
    pending_end = signal;
  }
}

// A write the program may not react to: SIGPIPE must not end it, and a
// handler (unlike SIG_IGN) is not inherited by programs it starts.
extern "C" void ignore_signal(int) {}

// A signal arriving meanwhile may interrupt the write; it is tried again a
// few times, so that only a terminal that has stopped taking output (and a
// user sending signal after signal) gives up.
void write_all(const char* bytes, std::size_t count) {
  int interruptions = 0;
  while (count > 0) {
    ssize_t n = ::write(STDOUT_FILENO, bytes, count);
    if (n < 0 && errno == EINTR && ++interruptions <= 3) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

void install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR and the loop acts
  sigaction(signal, &action, nullptr);
}

void reset(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

bool in_foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

void apply_program_state() {
  if (have_modes && in_foreground()) tcsetattr(STDIN_FILENO, TCSANOW, &program_modes);
  if (autowrap_changed) write_all(kAutowrapOff, sizeof kAutowrapOff - 1);
}

void restore_found_state() {
  if (autowrap_changed) write_all(kAutowrapOn, sizeof kAutowrapOn - 1);
  if (have_modes) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
}

// Lets a signal take its default effect on the program.
void take_default(int signal) {
  reset(signal);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

}  // namespace

void enter_terminal_state(bool autowrap_off) {
  if (active) return;
  active = true;
  install(SIGPIPE, ignore_signal);
  for (int signal : kEndSignals) install(signal, record_signal);
  install(SIGTSTP, record_signal);
  install(SIGCONT, record_signal);
  install(SIGWINCH, record_signal);
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_modes) == 0) {
    have_modes = true;
    program_modes = saved_modes;
    // Keys arrive one at a time, unseen; Ctrl-C, Ctrl-Z, Ctrl-S and the
    // like are keys like any other. Newlines go out as written.
    program_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    program_modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
    program_modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    program_modes.c_cc[VMIN] = 1;
    program_modes.c_cc[VTIME] = 0;
  }
  autowrap_changed = autowrap_off;
  apply_program_state();
}

void leave_terminal_state() {
  if (!active) return;
  restore_found_state();
  active = false;
  have_modes = false;
  autowrap_changed = false;
}

void handle_terminal_signals(void (*before_leaving)()) {
  if (pending_end != 0) {
    int signal = pending_end;
    if (before_leaving != nullptr) before_leaving();
    leave_terminal_state();
    take_default(signal);
    _exit(128 + signal);  // only if the default effect did not end the program
  }
  if (pending_stop != 0) {
    pending_stop = 0;
    if (before_leaving != nullptr) before_leaving();
    restore_found_state();
    take_default(SIGTSTP);  // stops here until SIGCONT
    install(SIGTSTP, record_signal);
    pending_continue = 1;
  }
  if (pending_continue != 0) {
    pending_continue = 0;
    if (active) apply_program_state();
  }
}

bool terminal_signal_pending() { return pending_end != 0; }

bool keyboard_is_terminal() { return have_modes; }

bool resize_signalled() { return pending_resize != 0; }

void clear_resize_signal() { pending_resize = 0; }

}  // namespace kv
