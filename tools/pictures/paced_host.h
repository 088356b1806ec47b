// The scripted host on the terminal host's pacer, so that a program run
// here keeps the timing it has on a real terminal: each key poll,
// busy-delay count and output byte costs its nominal time, a whole-second
// wait lasts to a millisecond past the clock's next second, and the clock
// reads the start time plus what has been spent. The terminal here never
// lags: its clock is the time spent, so it sends at every pause and when
// output alone runs ahead.
#pragma once

#include <cstdint>
#include <functional>

#include "harness/scripted_host.h"
#include "toolkit/host/pacer.h"

namespace kv::pictures {

class PacedHost : public testing::ScriptedHost {
 public:
  PacedHost(ScreenSize screen, TimeRecord start);

  // Nanoseconds spent since the start.
  std::int64_t elapsed_ns() const { return elapsed_ns_; }
  // Called whenever the terminal host would send what was written, after
  // the time spent up to then; may throw to leave the program there.
  std::function<void()> on_send;
  // Receives every byte written, after its cost has been spent.
  std::function<void(const char*, std::size_t)> on_write;

  void write(const char* bytes, std::size_t count) override;
  TimeRecord local_time() override;
  bool clock_wait() override;
  Event poll_event() override;
  void busy_delay(unsigned count) override;

 private:
  // Spends what the pacer charged; a terminal that never lags sends at
  // once whatever the pacer would have it send.
  void spend(PaceStep step);
  void send();

  std::int64_t start_ns_;  // the start time of day
  std::int64_t elapsed_ns_ = 0;
  Pacer pacer_;
};

}  // namespace kv::pictures
