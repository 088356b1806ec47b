#include "toolkit/terminal/terminal_state.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "toolkit/terminal/monotonic_clock.h"
#include "toolkit/terminal/warnings.h"

namespace kv {
namespace {

// Everything a signal handler touches is plain data.
// The terminal as the program found it: the modes of standard input, when
// that is a terminal.
struct FoundTerminal {
  termios modes{};
  bool have_modes = false;
};
FoundTerminal found_terminal;  // the modes to hand back
bool found_saved = false;
termios program_modes;
bool display_state = false;  // autowrap off and the cursor hidden while running
bool black_state = false;    // and a black background
bool keep_state = false;     // its end keeps the last frame rather than a clean screen
int drawn_rows = 24;         // the rows of the screen it draws on
bool active = false;
int wake_read = -1;   // the self-pipe: each handler writes a byte to it,
int wake_write = -1;  // and every wait of the host watches it
volatile std::sig_atomic_t pending_end = 0;  // the terminating signal, or 0
volatile std::sig_atomic_t pending_stop = 0;  // the stop signal, or 0
volatile std::sig_atomic_t pending_continue = 0;
volatile std::sig_atomic_t pending_resize = 0;
std::int64_t drop_after_ns = 0;  // once ending: output still going out after this is dropped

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

constexpr std::int64_t kDropAfterNs = 100'000'000;

// The status a display program ends with when the terminal is another
// job's for good: that of a hang-up, without dying by one, which the
// shell above it would report.
constexpr int kLostTerminalStatus = 128 + SIGHUP;

bool in_foreground();

// async-signal-safe
void wake_waits() {
  if (wake_write < 0) return;
  char byte = 0;
  ssize_t ignored = ::write(wake_write, &byte, 1);  // a full pipe wakes them already
  (void)ignored;
}

// async-signal-safe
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

// The terminal's last row, or the drawn screen's when it does not tell.
int last_row() {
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

// The found terminal back: hand-back bytes after the program's own, then
// the modes. At a display program's own end (`at_end`: a key, the end of
// its input, an orderly signal) in the foreground, the screen is cleaned
// up too, or with the last frame kept the cursor goes to the start of the
// last row, so the prompt comes at the bottom rather than mid-frame; then
// its warnings are written again, where they can be read. async-signal-safe
// when not `at_end`.
void restore_found_state(bool at_end = false) {
  if (!display_state || !at_end || !in_foreground()) {
    hand_back_found_terminal(display_state);
    return;
  }
  SigttouHeld held;
  // One write, so that nothing comes between the reset and the clear.
  char bytes[sizeof kHandBackSequence + sizeof kCleanScreenSequence + 24];
  std::size_t count = sizeof kHandBackSequence - 1;
  std::memcpy(bytes, kHandBackSequence, count);
  if (keep_state) {
    count += put_row_start(bytes + count, last_row());
  } else {
    std::memcpy(bytes + count, kCleanScreenSequence, sizeof kCleanScreenSequence - 1);
    count += sizeof kCleanScreenSequence - 1;
  }
  write_all(STDOUT_FILENO, bytes, count);
  hand_back_found_terminal(false);
  repeat_warnings();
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
  if (pending_end == 0) pending_end = signal;  // bounds the writes below
  if (active) restore_found_state();
  active = false;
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

void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read = ends[0];
    wake_write = ends[1];
  }
  for (int signal : kEndSignals) install(signal, record_signal, nullptr);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) install(signal, record_signal, nullptr);
  for (int signal : kFaultSignals) install(signal, end_at_fault, &fault_previous[signal]);
  for (int signal : kStopSignals) install(signal, record_signal, nullptr);
  install(SIGCONT, record_signal, nullptr);
  install(SIGWINCH, record_signal, nullptr);
}

}  // namespace

void stop_group(int signal) {
  struct sigaction handler {};
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(signal, &stop, &handler);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigset_t old;
  sigprocmask(SIG_UNBLOCK, &set, &old);
  kill(0, signal);  // this process stops before the call returns
  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(signal, &handler, nullptr);
}

namespace {

// The terminal whose foreground matters: the keyboard, else the screen.
// Asked once: a display program looks at its foreground every frame.
int terminal_fd() {
  static int fd = isatty(STDIN_FILENO) ? STDIN_FILENO : isatty(STDOUT_FILENO) ? STDOUT_FILENO : -1;
  return fd;
}

bool in_foreground() {
  int fd = terminal_fd();
  if (fd < 0) return true;
  pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();  // not our controlling terminal: nothing to wait for
}

// True when `stat` is of a live process whose parent could bring its
// group back: a parent in another group of the same session, as a shell.
bool tied_to_session(const ProcessStat& stat, pid_t session) {
  if (stat.state == 'Z') return false;
  ProcessStat parent;
  return read_process_stat(stat.parent, parent) && parent.group != stat.group &&
         parent.session == session;
}

// True when the program's process group is orphaned: no member has a
// parent in another group of its session, so no shell can continue it or
// give it the terminal again. The own parent is asked first, as it usually
// ties the group; false when it cannot tell.
bool group_orphaned() {
  pid_t group = getpgrp();
  pid_t session = getsid(0);
  ProcessStat own;
  if (!read_process_stat(getpid(), own)) return false;
  if (tied_to_session(own, session)) return false;
  bool orphaned = true;
  bool walked = for_each_process([&](pid_t, const ProcessStat& member) {
    if (member.group == group && tied_to_session(member, session)) orphaned = false;
    return orphaned;
  });
  return walked && orphaned;
}

// The terminal is another job's for good (the launcher above was killed,
// say): the program ends quietly, with nothing more drawn and the modes left
// to that job, but with autowrap, the attributes and the cursor as that
// job needs them, as the hand-back leaves them; no clean screen.
[[noreturn]] void end_for_good() {
  if (active && display_state) {
    SigttouHeld held;
    write_all(STDOUT_FILENO, kHandBackSequence, sizeof kHandBackSequence - 1);
  }
  active = false;
  _exit(kLostTerminalStatus);
}

// False when standard input is no keyboard: not a terminal, and at its end
// or readable at once (/dev/null, a file), which the first key poll takes
// as the key.
bool keyboard_waits() {
  if (isatty(STDIN_FILENO)) return true;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) == 0;
}

// A display program started without a keyboard in the background ends at
// once, touching nothing. In the background it stops its process group with
// SIGTTOU, as the terminal does to a background job that sets modes; the
// shell reports it stopped, and `fg` continues it in the foreground. Where
// stopping cannot work (SIGTTOU ignored, an orphaned group) it waits without
// spinning. A signal that ends it meanwhile ends it with nothing to restore.
void wait_for_foreground() {
  while (!in_foreground()) {
    if (pending_end != 0) end_by_signal(pending_end);
    if (!active && !keyboard_waits()) _exit(0);  // its first key poll would end it
    if (group_orphaned()) end_for_good();
    stop_group(SIGTTOU);
    if (!in_foreground()) wait_until_woken(-1, 1'000'000'000);
    pending_stop = 0;
    pending_continue = 0;
  }
}

void apply_program_state() {
  if (found_terminal.have_modes && in_foreground()) tcsetattr(STDIN_FILENO, TCSANOW, &program_modes);
  if (!display_state) return;
  if (black_state) {
    write_all(STDOUT_FILENO, kProgramOnBlack, sizeof kProgramOnBlack - 1);
  } else {
    write_all(STDOUT_FILENO, kProgramOnOwnBackground, sizeof kProgramOnOwnBackground - 1);
  }
}

}  // namespace

// The fields that follow the command name, which may itself hold spaces
// and parentheses: after its last ')'.
bool read_process_stat(pid_t pid, ProcessStat& stat) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* name_end = nullptr;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == ')') name_end = c;
  }
  int parent = 0, group = 0, session = 0;
  if (name_end == nullptr ||
      std::sscanf(name_end + 1, " %c %d %d %d", &stat.state, &parent, &group, &session) != 4) {
    return false;
  }
  stat.parent = parent;
  stat.group = group;
  stat.session = session;
  return true;
}

bool visit_processes(bool (*visit)(pid_t, const ProcessStat&, void*), void* context) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    ProcessStat stat;
    if (!read_process_stat(static_cast<pid_t>(pid), stat)) continue;
    if (!visit(static_cast<pid_t>(pid), stat, context)) break;
  }
  closedir(proc);
  return true;
}

void keep_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor: `fd` itself, as those below it are open.
    // Read-only, so that writes to a closed output still fail (EBADF).
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0 && null != fd) close(null);
  }
}

void save_found_terminal() {
  if (found_saved) return;
  found_saved = true;
  found_terminal.have_modes =
      isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &found_terminal.modes) == 0;
}

void hand_back_found_terminal(bool sequence) {
  SigttouHeld held;
  if (sequence) write_all(STDOUT_FILENO, kHandBackSequence, sizeof kHandBackSequence - 1);
  pid_t foreground = tcgetpgrp(STDIN_FILENO);  // fails for a terminal that is not ours to share
  if (found_terminal.have_modes && (foreground < 0 || foreground == getpgrp())) {
    tcsetattr(STDIN_FILENO, TCSANOW, &found_terminal.modes);
  }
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

SigttouHeld::SigttouHeld() {
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old_);
}

SigttouHeld::~SigttouHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

bool signal_ignored(int signal) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return is_ignored(now);
}

bool holds_terminal() { return isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp(); }

void give_terminal(pid_t group) {
  SigttouHeld held;  // the launcher may be in the background at that moment
  tcsetpgrp(STDIN_FILENO, group);
}

void add_ending_signals(sigset_t& set) {
  for (int signal : kEndSignals) sigaddset(&set, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
}

bool write_all(int fd, const char* bytes, std::size_t count) {
  // Once the program is ending, the file description is made non-blocking
  // for the while (it is shared with the shell, so its flags are put back)
  // and what cannot go out by the bound is dropped.
  int flags = -1;
  bool made_non_blocking = false;
  while (count > 0) {
    if (pending_end != 0 && !made_non_blocking) {
      if (drop_after_ns == 0) drop_after_ns = monotonic_ns() + kDropAfterNs;
      flags = fcntl(fd, F_GETFL);
      made_non_blocking =
          flags >= 0 && (flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    }
    ssize_t n = ::write(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;  // the loop looks at what the signal was
    } else if (n < 0 && errno == EAGAIN) {
      int wait_ms = 100;  // someone made the terminal non-blocking
      if (pending_end != 0) {
        std::int64_t left = drop_after_ns - monotonic_ns();
        if (left <= 0) break;
        wait_ms = static_cast<int>((left + 999'999) / 1'000'000);
      }
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, wait_ms);
    } else {
      break;
    }
  }
  if (made_non_blocking) fcntl(fd, F_SETFL, flags);
  return count == 0;
}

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
    result.input = true;
    result.input_closed = (watched[1].revents & POLLIN) == 0;
  }
  result.output = output_fd >= 0 && watched[2].revents != 0;  // writable, or gone
  return result;
}

namespace {

// The program's state taken and put in force: the modes to hand back saved
// (once), the program's modes made from them.
void take_program_state(bool display, bool black_background, bool keep_screen) {
  active = true;
  save_found_terminal();
  if (found_terminal.have_modes) {
    program_modes = found_terminal.modes;
    // Keys arrive one at a time, unseen; Ctrl-C, Ctrl-Z, Ctrl-S and the
    // like are keys like any other. Newlines go out as written.
    program_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    program_modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
    program_modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    program_modes.c_cc[VMIN] = 1;
    program_modes.c_cc[VTIME] = 0;
  }
  display_state = display;
  black_state = display && black_background;
  keep_state = display && keep_screen;
  apply_program_state();
}

}  // namespace

void enter_terminal_state(bool display, bool black_background, bool keep_screen) {
  if (active) return;
  install_handlers();
  if (display) wait_for_foreground();
  take_program_state(display, black_background, keep_screen);
}

void enter_keyboard_state() {
  if (!active) take_program_state(false, false, false);
}

void apply_terminal_state_again() {
  if (active) apply_program_state();
}

void set_drawn_rows(int rows) { drawn_rows = rows > 0 ? rows : 24; }

void leave_terminal_state(bool at_end) {
  if (!active) return;
  restore_found_state(at_end);
  active = false;
  display_state = false;
  black_state = false;
  keep_state = false;
}

void handle_terminal_signals(void (*before_leaving)(bool ending)) {
  if (pending_end != 0) {
    int signal = pending_end;
    {
      SigttouHeld held;
      if (before_leaving != nullptr) before_leaving(true);
      // A hang-up leaves a terminal that is gone, or is to be left alone.
      leave_terminal_state(signal != SIGHUP);
    }
    end_by_signal(signal);
  }
  if (pending_stop != 0) {
    int signal = pending_stop;
    pending_stop = 0;
    {
      SigttouHeld held;
      if (before_leaving != nullptr) before_leaving(false);
      if (active) restore_found_state();
    }
    // The whole job stops, by the signal that came, so that the shell (or
    // the launcher) above it sees it stopped and takes the terminal back.
    stop_group(signal);
    pending_continue = 1;
  }
  if (pending_continue != 0) {
    pending_continue = 0;
    if (active) {
      if (display_state) wait_for_foreground();
      apply_program_state();
    }
  }
}

void keep_to_foreground(void (*before_leaving)(bool ending)) {
  if (!active || !display_state || in_foreground()) return;
  if (group_orphaned()) end_for_good();
  {
    SigttouHeld held;
    if (before_leaving != nullptr) before_leaving(false);
    restore_found_state();
  }
  while (!in_foreground()) {
    if (group_orphaned()) end_for_good();
    wait_until_woken(-1, 1'000'000'000);
    handle_terminal_signals(before_leaving);
  }
  apply_program_state();
}

bool keyboard_is_terminal() { return active && found_terminal.have_modes; }

bool resize_signalled() { return pending_resize != 0; }

void clear_resize_signal() { pending_resize = 0; }

}  // namespace kv
