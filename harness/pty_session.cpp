/*
 * Starts a program on a fresh pseudo-terminal and works it from the other side. The constructor
 * forks; the child takes the slave end as its controlling terminal and becomes the program or, as
 * a job, a small shell that starts it and obeys SIGUSR1 and SIGUSR2. The parent holds the master
 * end and appends what it reads there to output_, which predicates and searches look at.
 * Collecting pid_ goes through reap(), which fills status_ and usage_; end_ns_ may be set earlier,
 * when the pidfd reports the end. The free functions judge wait statuses, strip the host's framing
 * and look at processes.
 */
#include "harness/pty_session.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "harness/text.h"
#include "toolkit/processes/processes.h"
#include "toolkit/posix/monotonic_clock.h"

namespace kv::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll() takes a negative time-out as "wait for ever".
int remaining_ms(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The milliseconds from now to `until_ns` on the monotonic clock, rounded up.
int ms_until(std::int64_t until_ns) {
  std::int64_t left = until_ns - monotonic_ns();
  if (left <= 0) return 0;
  // 1'500'000 ns left gives 2 ms. Rounding down would give 0 for the last fraction of a
  // millisecond, and the loops around read_some() would spin until the deadline.
  return static_cast<int>((left + 999'999) / 1'000'000);
}

// Reads the number after `key` in a /proc file of name: value lines.
std::int64_t proc_field(pid_t pid, const char* file, const char* key) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), file);
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return -1;
  char line[256];
  std::int64_t value = -1;
  std::size_t key_length = std::strlen(key);
  // Only the first line that starts with the key counts. "VmHWM:" followed by blanks and "5120 kB"
  // gives 5120: the blank in the format skips spaces and tabs, and the unit is ignored. A missing
  // file, key or number leaves -1.
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, key, key_length) == 0) {
      long long parsed = -1;
      if (std::sscanf(line + key_length, " %lld", &parsed) == 1) value = parsed;
      break;
    }
  }
  std::fclose(f);
  return value;
}

// Set by the signal handlers and acted on in run_as_job()'s loop, so that the handlers do nothing
// but store a flag.
volatile std::sig_atomic_t to_foreground = 0;
volatile std::sig_atomic_t to_background = 0;

extern "C" void ask_foreground(int) { to_foreground = 1; }
extern "C" void ask_background(int) { to_background = 1; }

// The session leader of a job-control shell: starts the program in its own
// process group (in the foreground unless asked otherwise), tells the test
// its pid through `report`, moves it to the foreground on SIGUSR1 (and
// continues it) or to the background on SIGUSR2, waits through its stops
// (taking the terminal back at each when `takes_terminal`) and ends as it
// ended.
[[noreturn]] void run_as_job(const std::string& program, char** argv, char** envp,
                             bool in_background, bool takes_terminal, int report) {
  // The shell moves the terminal and sets its modes while the job holds the foreground; by default
  // SIGTTOU would stop it there. The child inherits this too and needs it for its own tcsetpgrp(),
  // which is why it resets its signals only after that call.
  signal(SIGTTOU, SIG_IGN);
  termios own_modes{};
  tcgetattr(0, &own_modes);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = ask_foreground;
  sigaction(SIGUSR1, &action, nullptr);
  action.sa_handler = ask_background;
  sigaction(SIGUSR2, &action, nullptr);
  pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    if (!in_background) tcsetpgrp(0, getpgrp());
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    execve(program.c_str(), argv, envp);
    _exit(127);
  }
  // Parent and child both set the group and the foreground, so it does not matter which runs
  // first: the job is in its own group before its program starts and before its pid is reported.
  setpgid(job, job);
  if (!in_background) tcsetpgrp(0, job);
  ssize_t ignored = write(report, &job, sizeof job);
  (void)ignored;
  close(report);
  int status = 0;
  for (;;) {
    // Without WUNTRACED a stopped job is not reported and looks like a running one, so the
    // terminal stays with it.
    pid_t got = waitpid(job, &status, WNOHANG | (takes_terminal ? WUNTRACED : 0));
    if (got == job && WIFSTOPPED(status)) {
      tcsetpgrp(0, getpgrp());
      tcsetattr(0, TCSANOW, &own_modes);
      continue;
    }
    if (got == job || (got < 0 && errno != EINTR)) break;
    usleep(2000);  // a request cannot be missed between a check and a wait
    if (to_foreground != 0) {
      // Cleared before the work, so that a signal arriving during it is kept for the next round.
      to_foreground = 0;
      // The terminal comes first: a job continued while still in the background could be stopped
      // again as soon as it used the terminal.
      tcsetpgrp(0, job);
      kill(-job, SIGCONT);
    }
    if (to_background != 0) {
      to_background = 0;
      tcsetpgrp(0, getpgrp());
    }
  }
  tcsetpgrp(0, getpgrp());
  // Ends by the same signal as the job, so that the session, which sees only the shell's wait
  // status, reads it as the program's: a job ended by SIGTERM shows as WIFSIGNALED with SIGTERM.
  // An exit code is passed on likewise, 127 for a failed exec included.
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    kill(getpid(), WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// Puts `entry` (NAME=value) into `env` in place of the entry of that
// name, or after the others when there is none.
void set_entry(std::vector<std::string>& env, const std::string& entry) {
  // The "=" belongs to the compared name: "TERM=vt100" looks for "TERM=" and so leaves a
  // "TERMINFO=" entry alone.
  const std::string name = entry.substr(0, entry.find('=')) + "=";
  auto same_name = std::find_if(env.begin(), env.end(),
                                [&](const std::string& e) { return e.starts_with(name); });
  if (same_name != env.end()) {
    *same_name = entry;
  } else {
    env.push_back(entry);
  }
}

}  // namespace

std::string bin_dir() {
  const char* dir = std::getenv("KV_BIN_DIR");
  return dir != nullptr ? dir : "bin";
}

PtySession::PtySession(const std::string& program, const PtyOptions& options) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // The program must not carry a copy of the master past its exec: a copy left open would keep
  // hang_up() from taking the terminal away.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  // Taken before anything else can touch the terminal, as the reference that modes_before() hands
  // out.
  tcgetattr(slave_, &before_);
  if (!options.typed_ahead.empty()) type(options.typed_ahead);
  int errors[2] = {-1, -1};  // the program's standard error, written end second
  if (options.standard_error.empty()) {
    if (pipe2(errors, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    error_pipe_ = errors[0];
  } else {
    errors[1] = open(options.standard_error.c_str(), O_WRONLY | O_CLOEXEC);
    if (errors[1] < 0) throw std::runtime_error("cannot open " + options.standard_error);
  }
  int output = -1;  // the program's standard output when not the terminal
  if (options.standard_output == "pipe") {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    output_pipe_ = ends[0];
    output = ends[1];
  } else if (!options.standard_output.empty() && options.standard_output != "closed") {
    output = open(options.standard_output.c_str(), O_WRONLY | O_CLOEXEC);
    if (output < 0) throw std::runtime_error("cannot open " + options.standard_output);
  }

  // No table of the machine's own user is ever found under XDG_CONFIG_HOME.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/tmp", "LANG=C.UTF-8", "TERM=xterm",
                                  "XDG_CONFIG_HOME=/nonexistent"};
  // Names are removed first and `environment` is applied after, so a name in both ends up with the
  // given value. A whole environment then replaces the result and skips the ASAN_OPTIONS merge.
  for (const auto& name : options.unset) {
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(name + "="); });
  }
  for (const auto& extra : options.environment) set_entry(env, extra);
  if (options.whole_environment) {
    env = *options.whole_environment;
  } else if (const char* asan = std::getenv("ASAN_OPTIONS")) {
    // After those the options ask for, which then win.
    auto given = std::find_if(env.begin(), env.end(),
                              [](const std::string& e) { return e.starts_with("ASAN_OPTIONS="); });
    // Ours "a=1" and a given "ASAN_OPTIONS=b=2" become "ASAN_OPTIONS=a=1:b=2"; 13 is the length of
    // "ASAN_OPTIONS=".
    if (given != env.end()) {
      *given = std::string("ASAN_OPTIONS=") + asan + ":" + given->substr(13);
    } else {
      env.push_back(std::string("ASAN_OPTIONS=") + asan);
    }
  }
  // These pointers lead into the strings of `env` and `args`, which must not change from here to
  // the exec. Building them before the fork keeps allocation out of the child.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {program};
  for (const auto& a : options.arguments) args.push_back(a);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int job_report[2] = {-1, -1};
  if (options.as_job && pipe2(job_report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  start_ns_ = monotonic_ns();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A process can take a controlling terminal only as the leader of a session that has none, so
    // setsid() must come before TIOCSCTTY. Without it there would be no foreground group and no
    // signals from typed keys.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    if (options.standard_output.empty()) {
      dup2(slave_, 1);
    } else if (output >= 0) {
      dup2(output, 1);
    } else {
      close(1);
    }
    // The descriptors made by dup2() do not carry the close-on-exec flag, so 0, 1 and 2 reach the
    // program while the pipe ends they came from vanish at the exec.
    dup2(errors[1], 2);
    if (slave_ > 2) close(slave_);
    // Ignored signals and the blocked mask both survive an exec; without this the program would
    // start with whatever the test runner had set.
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit no_core{0, 0};  // programs ended by a fault signal leave no core file behind
    setrlimit(RLIMIT_CORE, &no_core);
    // The directory changes before the exec, so a relative program path is looked up from the new
    // one. Failures show in the wait status: 126 for the directory, 127 for the exec.
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    if (options.as_job) {
      run_as_job(program, argv.data(), envp.data(), options.in_background,
                 options.shell_takes_terminal, job_report[1]);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // Our copies of the writing ends must go, or a read of the pipes could never come to an end of
  // file.
  close(errors[1]);
  if (output >= 0) close(output);
  // Becomes readable when the process ends, which lets read_some() wait for output and the end in
  // one poll(). On failure it is -1 and read_some() falls back to reap().
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  as_job_ = options.as_job;
  if (as_job_) {
    close(job_report[1]);
    // Blocks until the shell has reported, so that send_signal() can reach the job as soon as the
    // constructor returns. Our writing end is closed first: a shell that died early then gives a
    // short read, and job_ stays -1.
    pid_t job = -1;
    if (::read(job_report[0], &job, sizeof job) == sizeof job) job_ = job;
    close(job_report[0]);
  }
}

PtySession::~PtySession() {
  // Collects the program before the descriptors close, so that no child is left behind.
  finish();
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  if (error_pipe_ >= 0) close(error_pipe_);
  if (output_pipe_ >= 0) close(output_pipe_);
  if (pidfd_ >= 0) close(pidfd_);
}

std::int64_t PtySession::type(std::string_view keys) {
  const std::int64_t at = monotonic_ns();
  // A write may take only part of the keys, so the rest is offered again. The first failure ends
  // the loop, and the time is returned all the same.
  while (master_ >= 0 && !keys.empty()) {
    ssize_t n = ::write(master_, keys.data(), keys.size());
    if (n <= 0) break;
    keys.remove_prefix(static_cast<std::size_t>(n));
  }
  return at;
}

bool PtySession::read_until(const std::function<bool(const std::string&)>& done,
                            std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  for (;;) {
    // Asked before the first read, so output that came earlier counts even with a limit of zero.
    if (done(output_)) return true;
    if (master_ < 0) return false;
    pollfd ready{master_, POLLIN, 0};
    int n = poll(&ready, 1, remaining_ms(end));
    // Asked once more after a time-out, because a predicate may depend on the clock, as the one in
    // read_for() does.
    if (n <= 0) return done(output_);
    char buffer[4096];
    ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) {
      // EIO once the program has closed its side; nothing more will come.
      return done(output_);
    }
    output_.append(buffer, static_cast<std::size_t>(got));
  }
}

bool PtySession::read_until_state(const std::function<bool()>& state,
                                  std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  while (!state()) {
    if (Clock::now() >= end) return false;
    // Reading between looks keeps the program from blocking on a full terminal before it reaches
    // the awaited state.
    if (master_ >= 0) {
      read_for(std::chrono::milliseconds(5));
    } else {
      usleep(5000);
    }
  }
  return true;
}

void PtySession::read_for(std::chrono::milliseconds span) {
  auto end = Clock::now() + span;
  // The predicate ignores the text and asks the clock after each chunk, so a program that writes
  // without pause cannot stretch the span.
  read_until([&](const std::string&) { return Clock::now() >= end; }, span);
}

// The terminal hands written bytes to the master side a moment later, but
// a read that finds none waits for that hand-over first: once a read
// without blocking finds nothing, nothing written so far is left.
void PtySession::drain() {
  if (master_ < 0) return;
  const int flags = fcntl(master_, F_GETFL);
  fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  char buffer[4096];
  for (ssize_t got; (got = ::read(master_, buffer, sizeof buffer)) > 0;) {
    output_.append(buffer, static_cast<std::size_t>(got));
  }
  // Back to blocking: type() gives up at the first failed write, so a master left non-blocking
  // could lose keys when the queue is full.
  fcntl(master_, F_SETFL, flags);
}

bool PtySession::input_read(std::chrono::milliseconds limit) {
  return read_until_state(
      [&] {
        int queued = 0;
        return ioctl(slave_, FIONREAD, &queued) == 0 && queued == 0;
      },
      limit);
}

// A tenth of a second's worth at a time.
void PtySession::read_slowly(int bytes_per_second, std::chrono::milliseconds span) {
  auto end = Clock::now() + span;
  // 960 bytes a second gives 96 per turn. The chunk is at least 1, since a read of zero bytes
  // would return 0 and be taken for the end.
  const std::size_t chunk = static_cast<std::size_t>(bytes_per_second / 10 > 0 ? bytes_per_second / 10 : 1);
  std::string buffer(chunk, '\0');
  auto next = Clock::now();
  while (master_ >= 0 && Clock::now() < end) {
    std::this_thread::sleep_until(std::min(next, end));
    if (Clock::now() < next) continue;
    // Counted from the turn's due time, not from now, so that late wake-ups do not lower the rate.
    next += std::chrono::milliseconds(100);
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) continue;
    ssize_t got = ::read(master_, buffer.data(), chunk);
    if (got <= 0) return;
    output_.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

std::optional<int> PtySession::wait_reading_slowly(int bytes_per_second,
                                                   std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  for (;;) {
    // Once the program is collected this gives its status again, unlike wait_for_end(). Nothing is
    // drained here: what still waits in the terminal needs a drain().
    if (reap(false)) return status_;
    if (Clock::now() >= end) return std::nullopt;
    read_slowly(bytes_per_second, std::chrono::milliseconds(100));
  }
}

std::optional<int> PtySession::wait(std::chrono::milliseconds limit) {
  return wait_for_end(limit, Meanwhile::read);
}

void PtySession::send_signal(int signal) {
  if (job_ > 0) {
    // A negative pid addresses the whole process group, so children of the job get the signal as
    // well.
    kill(-job_, signal);
    return;
  }
  kill(pid_, signal);
}

// Only for a session started with as_job, whose shell handles these two signals; any other program
// would get SIGUSR1 itself, which ends it by default.
void PtySession::foreground() { kill(pid_, SIGUSR1); }

void PtySession::background() { kill(pid_, SIGUSR2); }

// Asked through the master: the slave is not the caller's own controlling terminal, and
// tcgetpgrp() would refuse it there. After hang_up() the answer is -1.
pid_t PtySession::foreground_group() const { return tcgetpgrp(master_); }

std::optional<int> PtySession::wait_unread(std::chrono::milliseconds limit) {
  return wait_for_end(limit, Meanwhile::unread);
}

// Until the program has ended or `limit` has passed; what it wrote is read
// meanwhile, so that a writing program never blocks, or only once it has
// ended.
std::optional<int> PtySession::wait_for_end(std::chrono::milliseconds limit, Meanwhile meanwhile) {
  // The status is handed out once; a call after the program has been collected, by finish() too,
  // returns nothing.
  if (reaped_) return std::nullopt;
  auto end = Clock::now() + limit;
  for (;;) {
    if (reap(false)) {
      // Drained after the program is collected, when it can write no more, so the read takes in
      // its last bytes.
      drain();
      return status_;
    }
    if (Clock::now() >= end) return std::nullopt;
    if (meanwhile == Meanwhile::read && master_ >= 0) {
      read_for(std::chrono::milliseconds(5));
    } else {
      usleep(5000);
    }
  }
}

void PtySession::resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::hang_up() {
  if (master_ >= 0) close(master_);
  // -1 marks the terminal as gone: the reading methods and type() check for it, and poll() skips a
  // negative descriptor. Output read so far stays.
  master_ = -1;
}

termios PtySession::modes_now() const {
  // Zeroed first, so a failed tcgetattr() gives all-zero modes, not stray memory.
  termios now{};
  tcgetattr(slave_, &now);
  return now;
}

bool PtySession::input_queued(int count) {
  int queued = 0;
  // Up to 1000 looks a millisecond apart, so about a second before giving up; a failed ioctl
  // counts as "not yet".
  for (int i = 0; i < 1000; ++i) {
    if (ioctl(slave_, FIONREAD, &queued) == 0 && queued >= count) return true;
    usleep(1000);
  }
  return false;
}

std::string PtySession::unread_input() {
  termios raw = modes_now();
  // With ICANON off even an unfinished line can be read, and with VMIN and VTIME at 0 an empty
  // queue returns 0 at once. The terminal keeps these modes afterwards, so compare modes_now()
  // before this call. The input is consumed: a second call finds only what was typed since.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(slave_, TCSANOW, &raw);
  std::string unread;
  char buffer[256];
  for (;;) {
    ssize_t n = ::read(slave_, buffer, sizeof buffer);
    if (n <= 0) break;
    unread.append(buffer, static_cast<std::size_t>(n));
  }
  return unread;
}

std::string PtySession::errors() {
  std::string text;
  int flags = fcntl(error_pipe_, F_GETFL);
  // Returns only what has arrived since the last call and never waits. When standard error went to
  // a path there is no pipe, the calls fail and the text is empty.
  fcntl(error_pipe_, F_SETFL, flags | O_NONBLOCK);
  char buffer[1024];
  for (;;) {
    ssize_t n = ::read(error_pipe_, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

std::string PtySession::read_output_pipe(std::size_t bytes, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  std::string got;
  while (output_pipe_ >= 0 && got.size() < bytes) {
    pollfd ready{output_pipe_, POLLIN, 0};
    if (poll(&ready, 1, remaining_ms(end)) <= 0) break;
    char buffer[1024];
    // Never takes more than was asked for: with `bytes` 1500 the reads ask for at most 1024 and
    // then the remainder, and the rest stays in the pipe for output_pipe_queued() to count. A
    // time-out or the end of the pipe returns what has come by then.
    std::size_t want = std::min(sizeof buffer, bytes - got.size());
    ssize_t n = ::read(output_pipe_, buffer, want);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

void PtySession::close_output_pipe() {
  if (output_pipe_ >= 0) close(output_pipe_);
  output_pipe_ = -1;
}

int PtySession::output_pipe_queued() const {
  int queued = 0;
  return ioctl(output_pipe_, FIONREAD, &queued) == 0 ? queued : 0;
}

bool PtySession::reap(bool block) {
  // Safe to repeat: once collected, the pid is not waited for again, as the kernel may give it to
  // another process.
  if (reaped_ || pid_ <= 0) return reaped_;
  pid_t got = 0;
  while ((got = wait4(pid_, &status_, block ? 0 : WNOHANG, &usage_)) < 0 && errno == EINTR) {
  }
  // 0 means the program still runs, -1 that there was nothing to collect.
  if (got != pid_) return false;
  reaped_ = true;
  // Kept when read_some() saw the end first, since that time is nearer to the real one.
  if (end_ns_ < 0) end_ns_ = monotonic_ns();
  return true;
}

// Without a pidfd (an old kernel) the end is looked for every millisecond.
bool PtySession::read_some(int timeout_ms) {
  // poll() skips negative descriptors, so this also works after hang_up() or without a pidfd.
  pollfd watched[2] = {{master_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
  if (pidfd_ < 0 && timeout_ms > 1) timeout_ms = 1;
  int n = poll(watched, 2, timeout_ms);
  if (pidfd_ < 0 && end_ns_ < 0) reap(false);
  if (n < 0 && errno != EINTR) return false;
  // A time-out or an interruption only means that nothing has come yet, so callers may go on.
  if (n <= 0) return true;
  // Only notes the time; the process stays uncollected until reap(), so its pid remains valid for
  // finish().
  if (watched[1].revents != 0 && end_ns_ < 0) end_ns_ = monotonic_ns();
  if (watched[0].revents != 0) {
    char buffer[16384];
    ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got > 0) {
      output_.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      return true;
    } else {
      hang_up();  // EIO: every holder of the terminal's other side is gone
    }
  }
  // Still true after the program's end while the terminal is open, so callers must check end_ns_
  // themselves, as the loops below do.
  return master_ >= 0 || end_ns_ < 0;
}

void PtySession::drain_until(std::int64_t until_ns) {
  // Stops as soon as the end is seen; output still waiting in the terminal then needs a drain().
  while (monotonic_ns() < until_ns && end_ns_ < 0) {
    if (!read_some(ms_until(until_ns))) return;
  }
}

std::int64_t PtySession::drain_until_seen(const std::string& text, std::int64_t until_ns) {
  std::size_t from = 0;
  while (monotonic_ns() < until_ns && end_ns_ < 0) {
    if (output_.find(text, from) != std::string::npos) return monotonic_ns();
    // The last size - 1 bytes are searched again, in case the text arrives in two reads: for a
    // text of 5 bytes and 100 bytes of output the next search starts at 96.
    if (output_.size() >= text.size()) from = output_.size() - text.size() + 1;
    if (!read_some(ms_until(until_ns))) break;
  }
  // One more look for a text that came with the last read as the time ran out. If the program's
  // end has been seen by then the answer is -1, even with the text in the output.
  return output_.find(text, from) != std::string::npos && end_ns_ < 0 ? monotonic_ns() : -1;
}

std::int64_t PtySession::wait_end(std::int64_t until_ns) {
  while (end_ns_ < 0 && monotonic_ns() < until_ns) {
    if (!read_some(ms_until(until_ns))) break;
  }
  return end_ns_;
}

void PtySession::finish() {
  if (pid_ <= 0 || reaped_) return;
  // No signal once the end was seen. Either way the process is ending or has ended, so the
  // blocking reap() that follows does not wait for the program's own pace. It also fills usage_,
  // which cpu_ns() needs.
  if (end_ns_ < 0) kill(pid_, SIGKILL);
  reap(true);
}

// Ask this and the peak memory before the program is collected; its /proc entry is gone afterwards
// and the answer is -1.
std::int64_t PtySession::write_calls() const { return proc_field(pid_, "io", "syscw:"); }

std::int64_t PtySession::peak_resident_kib() const { return proc_field(pid_, "status", "VmHWM:"); }

// Zero until reap() has filled usage_. 1 s and 250'000 µs become 1'250'000'000 ns.
std::int64_t PtySession::cpu_ns() const {
  auto ns = [](const timeval& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 +
           static_cast<std::int64_t>(t.tv_usec) * 1000;
  };
  return ns(usage_.ru_utime) + ns(usage_.ru_stime);
}

std::string without_host_framing(std::string_view out) {
  for (std::string_view start : {kHostStart, kHostStartOwnBackground}) {
    if (out.starts_with(start)) out.remove_prefix(start.size());
  }
  // A keep-screen end also follows the hand-back, but neither suffix matches it, so that tail and
  // the hand-back before it stay in the result.
  const std::string clean_end = std::string(kHostHandBack) + std::string(kHostCleanScreen);
  if (out.ends_with(clean_end)) {
    out.remove_suffix(clean_end.size());
  } else if (out.ends_with(kHostHandBack)) {
    out.remove_suffix(kHostHandBack.size());
  }
  return std::string(out);
}

std::string program_bytes(std::string_view out) {
  // The framing must go first: the host's clean screen has the same bytes as kHostClear and would
  // otherwise be turned into a clear of the program's.
  const std::string framed = without_host_framing(out);
  std::string bytes;
  for (std::size_t i = 0; i < framed.size();) {
    if (framed.compare(i, kHostClear.size(), kHostClear) == 0) {
      bytes += kProgramClear;
      i += kHostClear.size();
    } else {
      bytes += framed[i++];
    }
  }
  return bytes;
}

std::vector<std::string> fast_clock() {
#ifdef KV_FAKETIME_LIBRARY
  // The monotonic clock stays real, so that pacing and time limits keep
  // their length; the sanitizers' runtime allows a library loaded before it.
  const std::string preload = std::string("LD_PRELOAD=") + KV_FAKETIME_LIBRARY;
  // With TZ=UTC the date text means kFastClockStart. The ASAN_OPTIONS entry is merged by the
  // constructor behind the options we run with, so it wins over them.
  return {preload, "FAKETIME=@2027-01-01 12:00:00 i1.99999",
          "FAKETIME_DONT_FAKE_MONOTONIC=1", "TZ=UTC",
          "ASAN_OPTIONS=verify_asan_link_order=0"};
#else
  return {};
#endif
}

bool exited_with(const std::optional<int>& status, int code) {
  // WIFEXITED is needed: a program killed by signal 9 has the wait status 9, whose exit code part
  // is 0 and would pass for a clean exit.
  return status.has_value() && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

bool ended_by(const std::optional<int>& status, int signal) {
  return status.has_value() && WIFSIGNALED(*status) && WTERMSIG(*status) == signal;
}

std::optional<int> wait_or_kill(pid_t pid, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  int status = 0;
  // The pid must be an uncollected child of the caller. It is looked at once before the time, so a
  // child that has already ended gives its status even with a limit of zero.
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (Clock::now() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    usleep(10'000);
  }
  return status;
}

char process_state(pid_t pid) {
  ProcessStat stat;
  return read_process_stat(pid, stat) ? stat.state : '?';
}

bool same_modes(const termios& a, const termios& b) {
  // Field by field, because padding inside termios may differ between equal modes; c_cc is a plain
  // byte array and can be compared whole.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace kv::testing
