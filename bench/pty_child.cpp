/*
 * Runs a program on a pseudo-terminal of its own and measures it from outside. The constructor
 * forks and execs it with the terminal as its standard input and output. From then on the drain
 * and wait calls all go through read_some, which collects output and notes the moment the program
 * ends in end_ns_. A negative end_ns_ means it is still running. finish() reaps the child, and
 * only after that are its CPU figures complete, while the /proc figures have to be read before.
 */
#include "bench/pty_child.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kv::bench {
namespace {

// Reads the number after `key` in a /proc file of name: value lines.
std::int64_t proc_field(pid_t pid, const char* file, const char* key) {
  // Returns -1 when the file cannot be opened or has no line starting with the key, so callers can
  // tell that from a count of 0.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), file);
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return -1;
  char line[256];
  std::int64_t value = -1;
  std::size_t key_length = std::strlen(key);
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

int ms_until(std::int64_t until_ns) {
  std::int64_t left = until_ns - now_ns();
  if (left <= 0) return 0;
  // Rounds up, so 1'200'000 ns left gives 2 ms. Rounding down would turn the last fraction into 0
  // and make the callers' loops spin on poll.
  return static_cast<int>((left + 999'999) / 1'000'000);
}

}  // namespace

std::int64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

PtyChild::PtyChild(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
    master_ = -1;
    return;
  }
  // Without this the program would inherit the master side across exec and keep its own terminal
  // open.
  fcntl(master_, F_SETFD, FD_CLOEXEC);

  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment;
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  start_ns_ = now_ns();
  pid_ = fork();
  if (pid_ == 0) {
    // TIOCSCTTY works only for a session leader without a controlling terminal, so setsid has to
    // come first.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (slave > 2) close(slave);
    // Ignored signals and the blocked mask survive execve, so both are reset to keep the parent's
    // settings out of the program.
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent's copy has to go, or reading the master would never report that the other side is
  // closed.
  close(slave);
  if (pid_ > 0) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

PtyChild::~PtyChild() {
  finish();
  if (master_ >= 0) close(master_);
  if (pidfd_ >= 0) close(pidfd_);
}

// Waits up to timeout_ms for output or the program's end and takes what came.
// Returns false once nothing more can come.
// Without a pidfd (an old kernel) the end is looked for every millisecond.
bool PtyChild::read_some(int timeout_ms) {
  // poll skips negative descriptors, so a closed master_ or a missing pidfd_ needs no case of its
  // own.
  pollfd watched[2] = {{master_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
  if (pidfd_ < 0 && timeout_ms > 1) timeout_ms = 1;
  int n = poll(watched, 2, timeout_ms);
  if (pidfd_ < 0 && end_ns_ < 0 && wait4(pid_, &status_, WNOHANG, &usage_) == pid_) {
    reaped_ = true;
    end_ns_ = now_ns();
  }
  if (n < 0 && errno != EINTR) return false;
  if (n <= 0) return true;
  // A readable pidfd means the program has ended but is not yet reaped; finish() collects its
  // status and usage.
  if (watched[1].revents != 0 && end_ns_ < 0) end_ns_ = now_ns();
  if (watched[0].revents != 0) {
    char buffer[16384];
    ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got > 0) {
      output_.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      return true;
    } else {
      close(master_);  // EIO: every holder of the terminal's other side is gone
      master_ = -1;
    }
  }
  return master_ >= 0 || end_ns_ < 0;
}

void PtyChild::drain_until(std::int64_t until_ns) {
  while (now_ns() < until_ns && end_ns_ < 0) {
    if (!read_some(ms_until(until_ns))) return;
  }
}

std::int64_t PtyChild::drain_until_seen(const std::string& text, std::int64_t until_ns) {
  std::size_t from = 0;
  while (now_ns() < until_ns && end_ns_ < 0) {
    if (output_.find(text, from) != std::string::npos) return now_ns();
    // Keeps the last size - 1 bytes in the search, so a text split across two reads is found: for
    // 10 bytes of text and 100 of output, from becomes 91.
    if (output_.size() >= text.size()) from = output_.size() - text.size() + 1;
    if (!read_some(ms_until(until_ns))) break;
  }
  return output_.find(text, from) != std::string::npos && end_ns_ < 0 ? now_ns() : -1;
}

std::int64_t PtyChild::type(const std::string& keys) {
  // Taken before the write, so a latency counted from it includes delivering the keys.
  std::int64_t at = now_ns();
  if (master_ >= 0) {
    ssize_t n = ::write(master_, keys.data(), keys.size());
    (void)n;
  }
  return at;
}

std::int64_t PtyChild::wait_end(std::int64_t until_ns) {
  while (end_ns_ < 0 && now_ns() < until_ns) {
    if (!read_some(ms_until(until_ns))) break;
  }
  return end_ns_;
}

void PtyChild::finish() {
  // The pid check also matters after a failed fork: kill with -1 would signal every process it
  // may.
  if (pid_ <= 0 || reaped_) return;
  if (end_ns_ < 0) kill(pid_, SIGKILL);
  while (wait4(pid_, &status_, 0, &usage_) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  if (end_ns_ < 0) end_ns_ = now_ns();
}

std::int64_t PtyChild::write_calls() const { return proc_field(pid_, "io", "syscw:"); }

std::int64_t PtyChild::peak_resident_kib() const {
  return proc_field(pid_, "status", "VmHWM:");
}

std::int64_t PtyChild::cpu_ns() const {
  auto ns = [](const timeval& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 +
           static_cast<std::int64_t>(t.tv_usec) * 1000;
  };
  return ns(usage_.ru_utime) + ns(usage_.ru_stime);
}

}  // namespace kv::bench
