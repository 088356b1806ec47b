// The virtual clock that keeps the pace of the period machine: each costly
// thing a program does is charged its nominal time (pace.h), scaled by the
// pace, and the host sleeps whenever the virtual clock runs ahead of real
// time.
#pragma once

#include <cstdint>

namespace kv {

// The monotonic clock in nanoseconds. async-signal-safe
std::int64_t monotonic_ns();

class PacingClock {
 public:
  explicit PacingClock(double pace);

  // False when pacing is off (a pace of 0): nothing is charged or slept.
  bool on() const { return pace_ > 0; }
  void charge(std::int64_t nominal_ns);
  // True when the virtual clock has passed the last wake-up by more than
  // `slack_ns`: time to write the gathered output and sleep.
  bool ahead_of_wake(std::int64_t slack_ns) const { return virtual_ns_ > woke_ns_ + slack_ns; }
  // How long to sleep now so that real time ends up a little past the
  // virtual clock; real time lost beyond the most lag is not made up.
  std::int64_t sleep_needed();
  // A sleep (or a wait of the program's own) has just ended.
  void woke();
  // The program waited on the real clock up to now; its virtual clock was
  // waiting too.
  void waited();

  // Real time since standard input was last looked at exceeds one frame.
  // Reads the real clock only every few calls, as a key poll is frequent.
  bool frame_unwatched();
  // Standard input was just looked at.
  void input_watched() { watched_ns_ = monotonic_ns(); }

 private:
  double pace_;
  std::int64_t virtual_ns_;  // where the period machine would be now
  std::int64_t woke_ns_;     // the last wake-up; no key had arrived up to it
  std::int64_t watched_ns_;  // the last look at standard input
  int unchecked_ = 0;        // calls of frame_unwatched() since the real clock was read
};

}  // namespace kv
