// Job control over the terminal: its foreground, a stop as a job, the orphan test.
#include "toolkit/posix/job_control.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

#include "toolkit/processes/processes.h"

namespace kv {
namespace {

// True when `member` is a live process whose parent could bring its group
// back: a parent in another group of the same session, as a shell.
bool tied_to_session(const ProcessStat& member, pid_t session) {
  if (member.state == 'Z') return false;
  ProcessStat parent;
  return read_process_stat(member.parent, parent) && parent.group != member.group &&
         parent.session == session;
}

}  // namespace

int terminal_fd() {
  static int fd = isatty(STDIN_FILENO) ? STDIN_FILENO : isatty(STDOUT_FILENO) ? STDOUT_FILENO : -1;
  return fd;
}

Foreground foreground(int fd) {
  if (fd < 0) return Foreground::no_terminal;
  pid_t group = tcgetpgrp(fd);
  if (group < 0) return Foreground::no_terminal;  // not a terminal, or not our controlling one
  return group == getpgrp() ? Foreground::ours : Foreground::another_group;
}

void give_terminal(pid_t group) {
  SigttouHeld held;  // the program may be in the background at that moment
  tcsetpgrp(STDIN_FILENO, group);
}

// SIGTTOU with its default effect and unblocked while `call` runs.
template <typename Call>
auto with_default_effect(int signal, Call call) {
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
  auto result = call();
  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(signal, &handler, nullptr);
  return result;
}

void stop_group(int signal) {
  with_default_effect(signal, [signal] {
    return kill(0, signal);  // this process stops before the call returns
  });
}

// The system tells: a background group's mode change stops the group by
// SIGTTOU, unless the group is orphaned, when it fails with EIO (no stop,
// no signal, the modes unchanged), without /proc and whoever the parent.
// With SIGTTOU blocked or ignored it would go through instead, hence the
// default effect for the call.
Claim claim_terminal() {
  int fd = terminal_fd();
  termios modes{};
  if (fd < 0 || tcgetattr(fd, &modes) != 0) return Claim::unknown;
  int result = with_default_effect(SIGTTOU, [&] { return tcsetattr(fd, TCSANOW, &modes); });
  if (result == 0) return Claim::held;
  return errno == EIO ? Claim::orphaned : Claim::unknown;
}

// The program's process group is orphaned when no member has a parent in
// another group of its session, so no shell can continue it or give it the
// terminal again. The own parent is asked first, as it usually ties the
// group; false when it cannot tell. A running program cannot ask the
// terminal as claim_terminal() does: the probe stops (or signals) every
// member of its group, as a command `sh -c 'first; second'` sharing its
// group, and the program would stop rather than wait. So /proc is walked,
// here only, as nothing else tells.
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

SigttouHeld::SigttouHeld() {
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old_);
}

SigttouHeld::~SigttouHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace kv
