// The virtual clock that keeps the period machine's pace.
#include "toolkit/host/pacer.h"

#include <utility>

namespace kv {

// Members initialise in declaration order: the start is read through clock_, as the parameter has
// been moved from, and all three times begin equal.
Pacer::Pacer(double pace, Clock clock)
    : pace_(pace), clock_(std::move(clock)), virtual_ns_(clock_()), woke_ns_(virtual_ns_),
      watched_ns_(virtual_ns_) {}

void Pacer::charge(std::int64_t nominal_ns) {
  virtual_ns_ += static_cast<std::int64_t>(static_cast<double>(nominal_ns) * pace_);
}

PaceStep Pacer::key_poll() {
  if (!on()) return PaceStep::poll;
  charge(pace::kKeyPollNs);
  if (!ahead_of_wake(0)) {
    // While must_poll_ is set, the short circuit skips frame_unwatched(), so its count of calls
    // stands still.
    if (!must_poll_ && !frame_unwatched()) return PaceStep::go_on;
    must_poll_ = false;
    return PaceStep::poll;
  }
  // The catch-up itself looks at the input; a host whose sleep could not watch it sets this again
  // through input_unwatched().
  must_poll_ = false;
  return PaceStep::catch_up;
}

PaceStep Pacer::busy_delay(unsigned count) {
  if (!on()) return PaceStep::go_on;
  charge(static_cast<std::int64_t>(count) * pace::kBusyCountNs);
  return ahead_of_wake(0) ? PaceStep::catch_up : PaceStep::go_on;
}

PaceStep Pacer::output(std::size_t bytes) {
  if (!on()) return PaceStep::go_on;
  charge(static_cast<std::int64_t>(bytes) * pace::kOutputByteNs);
  return ahead_of_wake(pace::kOutputSlackNs) ? PaceStep::catch_up : PaceStep::go_on;
}

std::int64_t Pacer::sleep_ns() {
  std::int64_t now = clock_();
  // Forgives excess lag for good: at 1600 ms, a virtual clock at 1166.05 ms moves to 1450 ms, and
  // the sleep of -100 ms becomes 0.
  if (virtual_ns_ < now - pace::kMostLagNs) virtual_ns_ = now - pace::kMostLagNs;
  std::int64_t sleep = virtual_ns_ + pace::kSlackNs - now;
  if (sleep > pace::kLongestSleepNs) sleep = pace::kLongestSleepNs;
  return sleep < 0 ? 0 : sleep;
}

void Pacer::woke() { woke_ns_ = clock_(); }

void Pacer::waited() {
  woke();
  // Moves forward only, so a virtual clock already ahead keeps its lead.
  if (virtual_ns_ < woke_ns_) virtual_ns_ = woke_ns_;
}

bool Pacer::frame_unwatched() {
  constexpr int kCallsPerClockReading = 16;
  if (++unchecked_ < kCallsPerClockReading) return false;
  unchecked_ = 0;
  return clock_() - watched_ns_ > pace::kSlackNs;
}

std::int64_t Pacer::second_wait_ns(std::int64_t time_ns) {
  constexpr std::int64_t kSecondNs = 1'000'000'000;
  constexpr std::int64_t kPastNs = 1'000'000;
  // At 42.5 s this gives 1000 - 500 + 1 = 501 ms; exactly on a second, 1001 ms.
  return kSecondNs - time_ns % kSecondNs + kPastNs;
}

}  // namespace kv
