// The pace of the period machine. Each costly thing a program does (a key
// poll, a busy-delay count, a byte of output) is charged its nominal time,
// scaled by the pace, on a virtual clock; the host sleeps whenever the
// virtual clock runs ahead of the clock it is given, so the animations keep
// the speed they had on a 16-bit machine while the processor stays idle.
// The terminal host gives it the real clock; a run on no terminal can give
// it the time the program has spent, a terminal that never lags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kv {

namespace pace {

// One count of an empty counting loop: 32000 counts take about 8 ms.
constexpr std::int64_t kBusyCountNs = 250;
// One keyboard status query through the operating system.
constexpr std::int64_t kKeyPollNs = 50'000;
// One byte to the console, which drew about 20,000 bytes a second.
constexpr std::int64_t kOutputByteNs = 50'000;

// How far the host lets the virtual clock run ahead before it sleeps at a key
// poll or a busy delay; output is gathered over the whole stretch and leaves
// in one write. Each sleep is a wake-up, and a wake-up costs tens of
// microseconds of kernel time on a virtual machine, so this sets both the
// frame rate (20 a second) and most of the processor time a program uses.
// A key still wakes the sleep at once.
constexpr std::int64_t kSlackNs = 50'000'000;
// Output alone (no poll, no delay) may run further ahead before it sleeps.
constexpr std::int64_t kOutputSlackNs = 66'000'000;
// The longest single sleep, so a stopped or frozen clock cannot hang a program.
constexpr std::int64_t kLongestSleepNs = 100'000'000;
// Real time lost beyond this (a whole-second wait, a slow terminal) is not
// made up for by running fast afterwards.
constexpr std::int64_t kMostLagNs = 150'000'000;

}  // namespace pace

// What the host does after a charge.
enum class PaceStep {
  go_on,     // nothing: the program runs on
  poll,      // send the gathered output and look at the input, without sleeping
  catch_up,  // send the gathered output, sleep sleep_ns() unless a key or a
             // resize waits, then woke()
};

class Pacer {
 public:
  // A clock in nanoseconds that never goes back.
  using Clock = std::function<std::int64_t()>;

  // A pace of 0 turns pacing off: nothing is charged or slept, and every
  // key poll looks at the input.
  Pacer(double pace, Clock clock);

  bool on() const { return pace_ > 0; }
  // The virtual clock: the clock's reading at the start plus all charged.
  std::int64_t virtual_ns() const { return virtual_ns_; }

  // Polls that fall before the last wake-up (when no key had come) need not
  // ask the system, except the first after the input went unwatched and
  // one per frame of the clock whatever the pace; a poll past it catches up.
  PaceStep key_poll();
  PaceStep busy_delay(unsigned count);
  // Output alone catches up once it is the output slack past the last wake-up.
  PaceStep output(std::size_t bytes);

  // How long to sleep now so that the clock ends up a little past the
  // virtual clock; time lost beyond the most lag is not made up.
  std::int64_t sleep_ns();
  // A sleep (or a wait of the program's own) has just ended.
  void woke();
  // The program waited on the clock up to now; its virtual clock was
  // waiting too.
  void waited();

  // Standard input was just looked at.
  void input_watched() { watched_ns_ = clock_(); }
  // Keys may have come without a look at the input (a sleep that did not
  // watch it, a key read): the next key poll looks.
  void input_unwatched() { must_poll_ = true; }

  // A whole-second wait at `time_ns` (a time of day or any clock whose
  // seconds turn with it) lasts to a millisecond past the next second.
  static std::int64_t second_wait_ns(std::int64_t time_ns);

 private:
  void charge(std::int64_t nominal_ns);
  // True when the virtual clock has passed the last wake-up by more than
  // `slack_ns`.
  bool ahead_of_wake(std::int64_t slack_ns) const { return virtual_ns_ > woke_ns_ + slack_ns; }
  // More than a frame of the clock since standard input was last looked at.
  // Reads the clock only every few calls, as a key poll is frequent.
  bool frame_unwatched();

  double pace_;
  Clock clock_;
  std::int64_t virtual_ns_;  // where the period machine would be now
  std::int64_t woke_ns_;     // the last wake-up; no key had arrived up to it
  std::int64_t watched_ns_;  // the last look at standard input
  bool must_poll_ = true;    // the next key poll looks at the input itself
  int unchecked_ = 0;        // calls of frame_unwatched() since the clock was read
};

}  // namespace kv
