#include "launcher/line_job.h"

#include <cerrno>
#include <ctime>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "toolkit/posix/monotonic_clock.h"
#include "toolkit/processes/processes.h"
#include "toolkit/posix/job_control.h"
#include "toolkit/posix/signals.h"
#include "toolkit/posix/terminal_session.h"

namespace kv::launcher {
namespace {

// The processes of a job that has no group of its own, as one signal finds
// them. A job of more is left, beyond these, to the next signal and to the
// wait.
constexpr int kMostJobProcesses = 4096;

struct JobProcesses {
  pid_t pids[kMostJobProcesses];
  int count = 0;

  bool holds(pid_t pid) const {
    for (int i = 0; i < count; ++i) {
      if (pids[i] == pid) return true;
    }
    return false;
  }
  // Stops `pid` with SIGSTOP as it joins, so that it can start no process
  // unseen: a fork that has not completed when the stop is sent fails and
  // is tried again only once the process is continued. False when full.
  bool add_stopped(pid_t pid) {
    if (count == kMostJobProcesses) return false;
    pids[count++] = pid;
    kill(pid, SIGSTOP);
    return true;
  }
};

// One look through /proc: adds to `job` every live process of `group`
// whose parent is `launcher` or already in `job`. Returns how many it added.
int add_children(JobProcesses& job, pid_t launcher, pid_t group) {
  int added = 0;
  for_each_process([&](pid_t pid, const ProcessStat& stat) {
    if (stat.state == 'Z' || stat.group != group) return true;
    if ((stat.parent == launcher || job.holds(stat.parent)) && !job.holds(pid) &&
        job.add_stopped(pid)) {
      ++added;
    }
    return true;
  });
  return added;
}

// True when `pid` descends from `launcher`: every process a line starts
// does, its orphans being adopted by the launcher.
bool descends_from(pid_t pid, pid_t launcher) {
  for (int step = 0; step < 4096 && pid > 1; ++step) {
    ProcessStat stat;
    if (!read_process_stat(pid, stat)) return false;
    if (stat.parent == launcher) return true;
    pid = stat.parent;
  }
  return false;
}

// True when a live member of `group` descends from `launcher`.
bool group_descends_from(pid_t group, pid_t launcher) {
  bool found = false;
  for_each_process([&](pid_t pid, const ProcessStat& stat) {
    if (stat.group == group && stat.state != 'Z' && descends_from(pid, launcher)) found = true;
    return !found;
  });
  return found;
}

}  // namespace

void add_passed_on_signals(sigset_t& set) {
  sigset_t ending;
  sigemptyset(&ending);
  add_ending_signals(ending);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&ending, signal) == 1 && signal != SIGINT && signal != SIGQUIT &&
        !signal_ignored(signal)) {
      sigaddset(&set, signal);
    }
  }
}

LineJob::LineJob(TerminalSession& session, JobModes modes) : session_(session), modes_(modes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_interrupt_);
  sigaction(SIGQUIT, &ignore, &old_quit_);

  own_group_ = foreground(STDIN_FILENO) == Foreground::ours;
  sigemptyset(&waited_);
  add_passed_on_signals(waited_);
  if (own_group_) {
    for (int signal : kStopSignals) {
      if (!signal_ignored(signal)) sigaddset(&waited_, signal);
    }
    sigaddset(&waited_, SIGCONT);  // blocked, it still continues the launcher
  }
  sigaddset(&waited_, SIGCHLD);
  struct sigaction child_default {};
  child_default.sa_handler = SIG_DFL;
  sigemptyset(&child_default.sa_mask);
  sigaction(SIGCHLD, &child_default, &old_child_);  // an ignored SIGCHLD would reap for us
  sigprocmask(SIG_BLOCK, &waited_, &old_mask_);
  if (!own_group_) {
    // Without the terminal a stop takes its default effect during the
    // line, even where a cycle holds the stops between its lines.
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : kStopSignals) sigaddset(&stops, signal);
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  }
}

LineJob::~LineJob() {
  bool terminal_ours = !own_group_ || take_terminal_back();
  if (shell_ > 0) prctl(PR_SET_CHILD_SUBREAPER, static_cast<unsigned long>(old_subreaper_));
  if (terminal_ours && modes_ == JobModes::held) {
    session_.resume();  // whatever the line did to the modes
  } else if (terminal_ours) {
    session_.hand_back_found(HandBack::after_command);
  }
  sigaction(SIGCHLD, &old_child_, nullptr);
  sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
  sigaction(SIGINT, &old_interrupt_, nullptr);
  sigaction(SIGQUIT, &old_quit_, nullptr);
}

// As system() runs it: SIGINT and SIGQUIT with their default effect (unless
// they were ignored when the launcher was asked to run the line) and a
// signal mask with nothing blocked. With a group of its own the job gets
// the terminal in the child, before the program starts (lent from then on,
// even when the program then cannot be started). The launcher adopts
// the orphans of the line, so as to find them and wait for them after a
// signal.
int LineJob::start(const char* interpreter, const char* command, char* const* environment) {
  sigset_t defaults;
  sigemptyset(&defaults);
  if (old_interrupt_.sa_handler != SIG_IGN) sigaddset(&defaults, SIGINT);
  if (old_quit_.sa_handler != SIG_IGN) sigaddset(&defaults, SIGQUIT);
  sigset_t nothing_blocked;
  sigemptyset(&nothing_blocked);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (own_group_) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_addtcsetpgrp_np(&actions, STDIN_FILENO);
    session_.guard_faults();
    session_.set_lent(true);
  }
  prctl(PR_GET_CHILD_SUBREAPER, &old_subreaper_);
  prctl(PR_SET_CHILD_SUBREAPER, 1UL);
  posix_spawnattr_setflags(&attributes, flags);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &nothing_blocked);

  char name[] = "sh";
  char switch_c[] = "-c";
  char* const arguments[] = {name, switch_c, const_cast<char*>(command), nullptr};
  int error = posix_spawn(&shell_, interpreter, &actions, &attributes, arguments,
                          environment != nullptr ? environment : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    shell_ = -1;
    prctl(PR_SET_CHILD_SUBREAPER, static_cast<unsigned long>(old_subreaper_));
  }
  group_ = own_group_ ? shell_ : getpgrp();
  return error;
}

// True while a child of the launcher is left in the job's group or in a
// group of its descendants that took the terminal. Nothing is reaped.
bool LineJob::job_left() const {
  siginfo_t info{};
  if (waitid(P_PGID, static_cast<id_t>(group_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
    return true;
  }
  for (int i = 0; i < taker_count_; ++i) {
    if (waitid(P_PGID, static_cast<id_t>(takers_[i]), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      return true;
    }
  }
  return false;
}

// Every child that ends is reaped as it ends, whatever its group (a
// process a line detached, adopted by the launcher, would stay a zombie
// otherwise); the shell's status is kept. The shell ends only once it has
// been reaped here, so no signal goes to its pid after that, and the
// signals are blocked and taken here, so none is lost between a look at
// the job and the wait.
bool LineJob::wait(std::int64_t deadline_ns) {
  if (shell_ < 0) return true;
  for (;;) {
    int status = 0;
    pid_t changed = waitpid(-1, &status, WNOHANG | WUNTRACED);
    if (changed < 0 && errno == EINTR) continue;
    if (changed == shell_ && WIFSTOPPED(status)) {
      if (own_group_) stop_with_job(WSTOPSIG(status));
      continue;
    }
    if (changed == shell_) {
      shell_ended_ = true;
      status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
      if (!signalled_) return true;
      continue;
    }
    if (changed > 0) continue;  // any other child: reaped, or stopped by itself
    if (changed < 0) return true;  // no child left
    if (shell_ended_ && !job_left()) return true;

    siginfo_t info{};
    int signal = 0;
    if (deadline_ns < 0) {
      signal = sigwaitinfo(&waited_, &info);
    } else {
      std::int64_t left = deadline_ns - monotonic_ns();
      if (left <= 0) return false;
      timespec span{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
      signal = sigtimedwait(&waited_, &info, &span);
      if (signal < 0 && errno == EAGAIN) return false;
    }
    if (signal <= 0 || signal == SIGCHLD) continue;
    if (signal == SIGCONT) {
      continue_job();
    } else if (is_stop_signal(signal)) {
      // Aimed at the launcher: the job stops first (SIGTSTP, the stop that
      // programs hand the terminal back for), and its stop stops the
      // launcher in turn; a job that is gone leaves the launcher to stop.
      if (!shell_ended_) {
        kill(-shell_, SIGTSTP);
      } else {
        stop_with_job(signal);
      }
    } else {
      if (ending_signal_ == 0) ending_signal_ = signal;
      send(signal);
    }
  }
}

void LineJob::send(int signal) {
  if (shell_ < 0) return;
  signalled_ = true;
  if (own_group_) {
    note_terminal_taker();
    kill(-shell_, signal);  // the group outlives its leader's reaping
    kill(-shell_, SIGCONT);
    for (int i = 0; i < taker_count_; ++i) {
      kill(-takers_[i], signal);
      kill(-takers_[i], SIGCONT);
    }
  } else {
    send_in_launcher_group(signal);
  }
}

// A signal to the group would reach the launcher and whatever else shares
// its group, so the job's processes are found in /proc: the shell (not yet
// reaped, so still the command) and every process of the group that
// descends from the launcher, each stopped as it is found, until a look
// finds no more. Then they all get `signal`, and SIGCONT. Without /proc
// the shell alone gets it.
void LineJob::send_in_launcher_group(int signal) {
  JobProcesses job;
  if (!shell_ended_) job.add_stopped(shell_);
  while (add_children(job, getpid(), group_) > 0) {
    // Each look may find the children of what the last one found.
  }
  for (int i = 0; i < job.count; ++i) kill(job.pids[i], signal);
  for (int i = 0; i < job.count; ++i) kill(job.pids[i], SIGCONT);
}

// The job has stopped (Ctrl-Z with the terminal's signal keys on, a stop
// sent to one of its programs or to the launcher): the launcher takes the
// terminal back as it found it (unless another job has it by now) and stops
// too, by the same signal, so that the shell above it regains the terminal
// as for a plain job. Continued, it continues the job.
void LineJob::stop_with_job(int signal) {
  if (take_terminal_back()) session_.hand_back_found(HandBack::after_command);
  // The launcher's whole group stops, as a job does, so that a script that
  // runs it stops too and the shell above sees the job stopped. SIGSTOP
  // would hold an orphaned group for ever.
  stop_group(is_stop_signal(signal) ? signal : SIGTSTP);
  continue_job();
}

// True when `foreground` is the job's group or a group of its descendants
// that took the terminal.
bool LineJob::job_group(pid_t foreground) const {
  bool job_has_it = foreground == group_;
  for (int i = 0; i < taker_count_; ++i) job_has_it = job_has_it || foreground == takers_[i];
  return job_has_it;
}

// Takes the terminal back when the job (with a group of its own) has it,
// or when it is still lent to the job: the foreground is then where the
// job put it, also a group that has ended or that holds none of its
// processes (a program that took the terminal for a group of its own and
// ended). True when the launcher has it then, to hand back as it found it;
// false when another job has it by now (the launcher was continued in the
// background): that job's terminal is neither taken nor written to.
bool LineJob::take_terminal_back() {
  note_terminal_taker();
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  bool ours = foreground == getpgrp();
  bool take = !ours && (job_group(foreground) || session_.lent());
  if (take) give_terminal(getpgrp());
  session_.set_lent(false);
  return take || ours;
}

// A group of the job's descendants that has put itself in the terminal's
// foreground (an interactive shell does, with job control of its own) is
// noted as part of the job: it gets the job's signals and gives the
// terminal back with it, even once it has ended.
void LineJob::note_terminal_taker() {
  if (!own_group_ || taker_count_ == kMostTakers) return;
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground <= 0 || foreground == group_ || foreground == getpgrp()) return;
  for (int i = 0; i < taker_count_; ++i) {
    if (takers_[i] == foreground) return;
  }
  if (group_descends_from(foreground, getpid())) takers_[taker_count_++] = foreground;
}

// The launcher goes on (after its own stop, or a `fg` or `bg` of the shell
// above it): the job gets the terminal when the launcher has it, and a
// SIGCONT. A job continued without the terminal stops again by itself if
// it needs it, as any job does.
void LineJob::continue_job() {
  if (!own_group_ || shell_ended_) return;
  if (foreground(STDIN_FILENO) == Foreground::ours) {
    if (modes_ == JobModes::held) session_.resume();
    give_terminal(shell_);
    session_.set_lent(true);
  } else if (!job_group(tcgetpgrp(STDIN_FILENO))) {
    session_.set_lent(false);  // another job has it: the shell above took it while stopped
  }
  kill(-shell_, SIGCONT);
}

}  // namespace kv::launcher
