// A table line run by the command interpreter as the launcher's job, as a
// shell runs one: when the launcher holds the terminal, in a process group
// of its own that has the terminal's foreground; otherwise in the
// launcher's own group, where the job is every process of that group that
// descends from the launcher. The launcher adopts the orphans of the line,
// so that every process of the job is its descendant. While the job lives
// the launcher ignores SIGINT and SIGQUIT (the job gets them from the
// keyboard), takes every signal that would end it through the wait and
// passes it on to the job, and stops and continues together with the job.
// It reaps every child that ends, whatever its group, as it ends.
//
// Without the terminal the line stays in the launcher's group, so that what
// the outer shell or a supervisor does to the launcher's job reaches the
// line as it reaches the launcher: SIGKILL and SIGSTOP, which the launcher
// cannot catch to pass on (`kill -KILL %1`, `kill -STOP %1`, a script's
// `kill -KILL 0`); the terminal's stops of a background job that reads or
// sets the terminal, which then stop the launcher's whole job as the shell
// expects; and Ctrl-C and Ctrl-\ when standard input is not the terminal but
// the launcher's group has its foreground (`launcher </dev/null`). A line in
// a group of its own would outlive a SIGKILL, orphaned, and stop or be
// interrupted apart from the launcher. The price: the launcher cannot signal
// the group without signalling itself and what else shares it, so each
// signal it sends the job (SIGTERM and SIGKILL when a line's time is up,
// each signal passed on from outside) finds the job's processes in /proc,
// stopping each as found, with looks until one finds no more, each reading
// /proc/PID/stat of every process of the system (some 2 ms for 190
// processes), into a table of 4096 (a signal reaches no more than that
// many); without /proc only the shell gets the signal.
#pragma once

#include <csignal>
#include <cstdint>
#include <sys/types.h>

#include "toolkit/posix/terminal_session.h"

namespace kv::launcher {

// Adds to `set` the signals a job's wait takes and passes on: every signal
// whose default action ends a process and that is not ignored now, but
// SIGINT and SIGQUIT, which the job gets from the keyboard.
void add_passed_on_signals(sigset_t& set);

// What becomes of the terminal when a job stops, ends or is continued.
enum class JobModes {
  handed_back,  // the terminal handed back as the launcher found it
  held,         // a cycle's: the session resumed, the launcher's own keyboard modes in force
                // again, so that the terminal stays as the programs need it between turns
};

class LineJob {
 public:
  // Sets the launcher's signals up for a job; the terminal (`session`)
  // goes as `modes` says whenever the job stops, ends or is continued.
  explicit LineJob(TerminalSession& session, JobModes modes = JobModes::handed_back);
  // Takes the terminal back when the job (or a group of its descendants)
  // has it and hands it back as the launcher found it (not when another
  // job has it by now), and puts the launcher's signals back as they were.
  ~LineJob();
  LineJob(const LineJob&) = delete;
  LineJob& operator=(const LineJob&) = delete;

  // Starts `interpreter -c command` with the environment `environment`
  // (nullptr: the launcher's own): 0, or the error number when it cannot
  // be started.
  int start(const char* interpreter, const char* command, char* const* environment = nullptr);
  // Waits until the job has ended, or until the monotonic clock
  // (monotonic_ns()) reaches `deadline_ns` (negative: no deadline). After a
  // signal has been sent to the job, it has ended when every process of it
  // has; a process that has left the job's group is not waited for. A
  // signal that would end the launcher is passed on to the job and the wait
  // goes on; ending_signal() tells it afterwards. True when the job has
  // ended.
  bool wait(std::int64_t deadline_ns = -1);
  // Sends `signal` to every process of the job, then SIGCONT so that a
  // stopped job gets it; a group of the job's descendants that has taken
  // the terminal for itself (an interactive shell) gets them too, and is
  // waited for with the job.
  void send(int signal);
  // The first signal passed on from outside, or 0.
  int ending_signal() const { return ending_signal_; }
  // The shell's exit status once it has ended, 128 + N when signal N ended it.
  int status() const { return status_; }

 private:
  void send_in_launcher_group(int signal);
  bool job_group(pid_t foreground) const;
  bool take_terminal_back();
  void note_terminal_taker();
  bool job_left() const;
  void stop_with_job(int signal);
  void continue_job();

  // The groups of the job's descendants that took the terminal, at most.
  static constexpr int kMostTakers = 8;

  TerminalSession& session_;
  JobModes modes_ = JobModes::handed_back;
  bool own_group_ = false;
  pid_t takers_[kMostTakers] = {};
  int taker_count_ = 0;
  pid_t shell_ = -1;
  pid_t group_ = -1;        // the job's process group
  int old_subreaper_ = 0;
  bool shell_ended_ = false;
  bool signalled_ = false;  // a signal went to the job: it ends with its last process
  int ending_signal_ = 0;
  int status_ = 0;
  sigset_t waited_;         // the signals the wait takes
  sigset_t old_mask_;
  struct sigaction old_interrupt_ {};
  struct sigaction old_quit_ {};
  struct sigaction old_child_ {};
};

}  // namespace kv::launcher
