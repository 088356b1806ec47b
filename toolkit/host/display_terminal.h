// The host of a program that draws: its session a display's from start to
// end, its clears filled where the terminal needs it, its output written
// without blocking, and a look once a frame at whether it still has the
// terminal.
#pragma once

#include "toolkit/host/posix_terminal.h"

namespace kv {

class DisplayTerminal final : public PosixTerminal {
 public:
  // Starts the display's session at once.
  DisplayTerminal(TerminalSession& session, TerminalSettings settings);
  // The program has ended on a key or at the end of its input: it leaves
  // a clean screen unless its last frame is to stay.
  ~DisplayTerminal() override;

 private:
  // It wakes once a frame to look whether it still has the terminal, as
  // its drawing does, so that one whose job nobody can bring back ends
  // rather than waiting for good.
  std::int64_t idle_wake_ns() const override;
  void watch_foreground() override;

  std::int64_t foreground_checked_ns_ = 0;  // when watch_foreground() last asked
};

}  // namespace kv
