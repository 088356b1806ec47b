#include "launcher/posix_hold.h"

#include <initializer_list>

#include "launcher/line_job.h"
#include "toolkit/posix/signals.h"

namespace kv::launcher {

// The signals a job's wait passes on are blocked for the whole hold, as
// during each job: one that comes between two turns waits for the next
// job's wait, which passes it on. SIGINT and SIGQUIT, which each job
// ignores, are blocked too (not ignored, which the lines would inherit).
// So are the stop signals, looked for at each step between two jobs
// (take_held_stop) and taken by a job's wait while it has the terminal.
void PosixHold::hold_terminal() {
  if (holding_) return;
  holding_ = true;
  struct sigaction child_default {};
  child_default.sa_handler = SIG_DFL;
  sigemptyset(&child_default.sa_mask);
  sigaction(SIGCHLD, &child_default, &old_child_);  // children are reaped by the waits
  sigemptyset(&held_signals_);
  add_passed_on_signals(held_signals_);
  for (int signal : {SIGCHLD, SIGINT, SIGQUIT}) sigaddset(&held_signals_, signal);
  sigemptyset(&held_stops_);
  for (int signal : kStopSignals) {
    if (!signal_ignored(signal)) sigaddset(&held_stops_, signal);
  }
  sigset_t held;
  sigemptyset(&held);
  sigorset(&held, &held_signals_, &held_stops_);
  sigprocmask(SIG_BLOCK, &held, &old_mask_);
  terminal_.hold_keyboard();
}

// A stop that came between two turns of a cycle (while the table is read,
// or still waiting when a line ended) stops the launcher as a stop during
// a turn does: the terminal handed back first, the held modes taken again
// once it goes on.
void PosixHold::take_held_stop() {
  if (!holding_) return;
  timespec now{};
  for (int signal; (signal = sigtimedwait(&held_stops_, nullptr, &now)) > 0;) {
    terminal_.stop_holding(signal);
  }
}

// The session's stop (terminal_session.h) ends the hold. A signal that
// came after the last job's wait ends the launcher now, as it would have
// then; a stop still waiting stops it once the terminal is handed back.
void PosixHold::hand_back_terminal(HoldEnd end) {
  if (!holding_) return;
  holding_ = false;
  terminal_.release(end == HoldEnd::own ? Ending::own : Ending::cut_off);
  int ending = 0;
  timespec now{};
  for (int signal; (signal = sigtimedwait(&held_signals_, nullptr, &now)) > 0;) {
    bool passed_on = signal != SIGCHLD && signal != SIGINT && signal != SIGQUIT;
    if (passed_on && ending == 0) ending = signal;
  }
  sigaction(SIGCHLD, &old_child_, nullptr);
  sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
  if (ending != 0) kv::end_by_signal(ending);
}

}  // namespace kv::launcher
