// The signal handlers, the self-pipe they write and the waits that watch it.
#include "toolkit/posix/signals.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kv {
namespace {

// Everything a handler touches is plain data.
int wake_read = -1;   // the self-pipe: each handler writes a byte to it,
int wake_write = -1;  // and every wait watches it
volatile std::sig_atomic_t pending_end = 0;   // the terminating signal, or 0
volatile std::sig_atomic_t pending_stop = 0;  // the stop signal, or 0
volatile std::sig_atomic_t pending_continue = 0;
volatile std::sig_atomic_t pending_resize = 0;
void (*fault_hook)() = nullptr;  // hands the terminal back at a fault

// Signals whose default action ends the process and that do not come from a
// fault of the program itself; the main loop acts on them. SIGPIPE is among
// them only when another process sends it. The real-time signals follow.
constexpr int kEndSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2,
                               SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                               SIGIO,   SIGPWR,  SIGSTKFLT};
// Signals a fault raises (or abort()): the program cannot go on, so the
// handler itself hands the terminal back and lets the signal end it.
constexpr int kFaultSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};
struct sigaction fault_previous[NSIG];  // handlers found there (a sanitizer's), run after ours

// async-signal-safe
void wake_waits() {
  if (wake_write < 0) return;
  char byte = 0;
  ssize_t ignored = ::write(wake_write, &byte, 1);  // a full pipe wakes them already
  (void)ignored;
}

// Records the signal and wakes the waits; nothing more. async-signal-safe
extern "C" void record_signal(int signal, siginfo_t* info, void*) {
  int saved_errno = errno;
  if ((signal == SIGTTIN || signal == SIGTTOU) && info != nullptr && info->si_code == SI_KERNEL) {
    // The terminal stops a job that reads it, or writes to it with `stty
    // tostop`, from the background; as with no handler, the program stops
    // at once, inside that read or write, and goes on with it when continued.
    raise(SIGSTOP);
  } else if (is_stop_signal(signal)) {
    pending_stop = signal;
  } else if (signal == SIGCONT) {
    pending_continue = 1;
    pending_resize = 1;  // the terminal may have been resized while another job had it
  } else if (signal == SIGWINCH) {
    pending_resize = 1;
  } else if (signal == SIGPIPE && info != nullptr && info->si_pid == getpid()) {
    // A write of ours to a reader that has gone: the write fails and the
    // host drops further output; the program goes on to its key poll.
  } else if (pending_end == 0) {
    pending_end = signal;
  }
  wake_waits();
  errno = saved_errno;
}

// The default action back for `signal`. async-signal-safe
void reset(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// A fault, or a fault signal sent from outside: the terminal is handed back
// here, then a handler that was there before (a sanitizer's report) runs,
// or the signal takes its default effect: a fault happens again on return,
// a sent signal is raised again and arrives on return.
// async-signal-safe
extern "C" void end_at_fault(int signal, siginfo_t* info, void* context) {
  int saved_errno = errno;
  if (pending_end == 0) pending_end = signal;  // bounds the writes of the hand-back
  if (fault_hook != nullptr) fault_hook();
  const struct sigaction& previous = fault_previous[signal];
  reset(signal);
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
  } else if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
             previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else if (info == nullptr || info->si_code <= 0) {
    raise(signal);
  }
  errno = saved_errno;
}

bool is_ignored(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

// Installs `handler` for `signal` unless the signal was ignored when the
// program started (nohup, a background job of a shell without job control).
void install(int signal, void (*handler)(int, siginfo_t*, void*), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;  // no SA_RESTART: blocking calls return EINTR and the loop acts
  struct sigaction found {};
  sigaction(signal, nullptr, &found);
  if (is_ignored(found)) return;
  if (previous != nullptr) *previous = found;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void install_fault_handlers(void (*fault_hand_back)()) {
  static bool installed = false;  // twice, a handler would find itself as the one before it
  if (installed) return;
  installed = true;
  fault_hook = fault_hand_back;
  for (int signal : kFaultSignals) install(signal, end_at_fault, &fault_previous[signal]);
}

void install_signal_handlers(void (*fault_hand_back)()) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  install_fault_handlers(fault_hand_back);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read = ends[0];
    wake_write = ends[1];
  }
  for (int signal : kEndSignals) install(signal, record_signal, nullptr);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) install(signal, record_signal, nullptr);
  for (int signal : kStopSignals) install(signal, record_signal, nullptr);
  install(SIGCONT, record_signal, nullptr);
  install(SIGWINCH, record_signal, nullptr);
}

int ending_signal() { return pending_end; }

int take_stop_signal() {
  int signal = pending_stop;
  pending_stop = 0;
  return signal;
}

bool take_continue() {
  bool continued = pending_continue != 0;
  pending_continue = 0;
  return continued;
}

void forget_stop_and_continue() {
  pending_stop = 0;
  pending_continue = 0;
}

bool resize_signalled() { return pending_resize != 0; }

void clear_resize_signal() { pending_resize = 0; }

WakeResult wait_until_woken(int input_fd, std::int64_t timeout_ns, int output_fd) {
  WakeResult result;
  pollfd watched[3] = {{wake_read, POLLIN, 0}, {input_fd, POLLIN, 0}, {output_fd, POLLOUT, 0}};
  timespec span{};
  timespec* limit = nullptr;
  if (timeout_ns >= 0) {
    span.tv_sec = static_cast<time_t>(timeout_ns / 1'000'000'000);
    span.tv_nsec = static_cast<long>(timeout_ns % 1'000'000'000);
    limit = &span;
  }
  int ready = ppoll(watched, output_fd >= 0 ? 3 : 2, limit, nullptr);
  if (ready < 0) {
    result.signal = errno == EINTR;
    return result;
  }
  if (watched[0].revents != 0) {
    result.signal = true;
    char drained[64];
    while (::read(wake_read, drained, sizeof drained) > 0) {
    }
  }
  if (watched[1].revents != 0) {
    result.input = (watched[1].revents & POLLIN) != 0 ? Readiness::readable : Readiness::closed;
  }
  result.output = output_fd >= 0 && watched[2].revents != 0;  // writable, or gone
  return result;
}

void end_by_signal(int signal) {
  reset(signal);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);  // only if the default effect did not end the program
}

bool signal_ignored(int signal) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return is_ignored(now);
}

void add_ending_signals(sigset_t& set) {
  for (int signal : kEndSignals) sigaddset(&set, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
}

}  // namespace kv
