/*
 * Charges advance a virtual time that sleep_needed() compares with the monotonic clock; woke() or
 * waited() must follow a sleep, since ahead_of_wake() measures from there.
 */
#include "toolkit/terminal/pacing_clock.h"

#include <ctime>

#include "toolkit/terminal/pace.h"

namespace kv {

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// virtual_ns_ must stay declared before the two members copied from it.
PacingClock::PacingClock(double pace)
    : pace_(pace), virtual_ns_(monotonic_ns()), woke_ns_(virtual_ns_), watched_ns_(virtual_ns_) {}

void PacingClock::charge(std::int64_t nominal_ns) {
  virtual_ns_ += static_cast<std::int64_t>(static_cast<double>(nominal_ns) * pace_);
}

std::int64_t PacingClock::sleep_needed() {
  std::int64_t now = monotonic_ns();
  // Stored, not just used here, so lost time stays forgiven in later calls.
  if (virtual_ns_ < now - pace::kMostLagNs) virtual_ns_ = now - pace::kMostLagNs;
  std::int64_t sleep = virtual_ns_ + pace::kSlackNs - now;
  if (sleep > pace::kLongestSleepNs) sleep = pace::kLongestSleepNs;
  return sleep < 0 ? 0 : sleep;
}

void PacingClock::woke() { woke_ns_ = monotonic_ns(); }

void PacingClock::waited() {
  woke();
  // Forward only: a lead not yet slept off is kept.
  if (virtual_ns_ < woke_ns_) virtual_ns_ = woke_ns_;
}

bool PacingClock::frame_unwatched() {
  constexpr int calls_per_clock_reading = 16;
  // Calls 1 to 15 return false without a reading; the 16th compares.
  if (++unchecked_ < calls_per_clock_reading) return false;
  unchecked_ = 0;
  return monotonic_ns() - watched_ns_ > pace::kSlackNs;
}

}  // namespace kv
