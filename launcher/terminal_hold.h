// The terminal between the launcher's commands: held for a cycle, handed
// back at its end, and whether it takes escape sequences at all.
// posix_hold.h is the real one.
#pragma once

namespace kv::launcher {

// How a hold ends, which says what the hand-back writes.
enum class HoldEnd {
  own,      // a key, a line's status, an orderly signal: the screen cleaned after the hand-back
  cut_off,  // a hang-up, a message that clears the screen itself: the hand-back alone
};

class TerminalHold {
 public:
  virtual ~TerminalHold() = default;
  // For a cycle, from its first turn to its last: the launcher holds the
  // terminal in its own keyboard modes (no echo, no signal keys), so that a
  // key typed between two turns waits for the next line's program, and
  // every command finds KV_KEEP_SCREEN=1 in its environment, so that a
  // display program ended by its turn leaves its frame for the next one to
  // draw over. Commands no longer hand the terminal back after them.
  virtual void hold_terminal() = 0;
  // Ends the hold (nothing when there is none): the terminal back as the
  // launcher found it. At its own end the screen is cleaned after the
  // hand-back, as a display program's is, or with the last frame kept the
  // cursor goes to the start of the last row; cut off, the hand-back alone.
  virtual void hand_back_terminal(HoldEnd end) = 0;
  // False for a terminal that shows escape sequences as text (TERM=dumb):
  // a message goes to it as plain lines, without the clear before it.
  virtual bool terminal_takes_escapes() { return true; }
};

}  // namespace kv::launcher
