// The terminal's hold on POSIX: through a cycle the launcher keeps the
// terminal in its keyboard modes and blocks the signals each job's wait
// takes, so that one between two turns waits for the next job; a stop
// between two turns stops the launcher as one during a turn does.
#pragma once

#include <csignal>

#include "launcher/terminal_hold.h"
#include "toolkit/host/message_terminal.h"

namespace kv::launcher {

class PosixHold final : public TerminalHold {
 public:
  explicit PosixHold(MessageTerminal& terminal) : terminal_(terminal) {}
  PosixHold(const PosixHold&) = delete;
  PosixHold& operator=(const PosixHold&) = delete;

  void hold_terminal() override;
  void hand_back_terminal(HoldEnd end) override;
  bool terminal_takes_escapes() override { return terminal_.takes_escapes(); }

  bool holding() const { return holding_; }
  // Acts on a stop that came while holding, between two jobs (nothing
  // when not holding): called at each step of the launcher between them.
  void take_held_stop();

 private:
  MessageTerminal& terminal_;
  bool holding_ = false;
  sigset_t held_signals_;   // blocked while holding: taken by the next job's wait
  sigset_t held_stops_;     // blocked while holding: acted on between the jobs
  sigset_t old_mask_;
  struct sigaction old_child_ {};
};

}  // namespace kv::launcher
