// The scripted host on the terminal host's virtual clock, so that a program
// run here keeps the timing it has on a real terminal: each key poll,
// busy-delay count and output byte costs its nominal time, a whole-second
// wait lasts to the clock's next second, and the clock reads the start time
// plus what has been spent.
#pragma once

#include <cstdint>
#include <functional>

#include "tests/support/scripted_host.h"

namespace kv::pictures {

class PacedHost : public testing::ScriptedHost {
 public:
  PacedHost(ScreenSize screen, TimeRecord start);

  // Nanoseconds spent since the start.
  std::int64_t elapsed_ns() const { return elapsed_ns_; }
  // Called at each key poll, busy delay and whole-second wait, the points
  // at which the terminal host sends what was written, before the time it
  // costs is spent; may throw to leave the program there.
  std::function<void(std::int64_t cost_ns)> on_pause;
  // Receives every byte written, after its cost has been spent.
  std::function<void(const char*, std::size_t)> on_write;

  void write(const char* bytes, std::size_t count) override;
  TimeRecord local_time() override;
  bool clock_wait() override;
  bool event_waiting() override;
  void busy_delay(unsigned count) override;

 private:
  void pause(std::int64_t ns);

  std::int64_t start_ns_;  // the start time of day
  std::int64_t elapsed_ns_ = 0;
};

}  // namespace kv::pictures
