#include "tools/pictures/paced_host.h"

#include "toolkit/terminal/pace.h"

namespace kv::pictures {
namespace {

constexpr std::int64_t second_ns = 1'000'000'000;
constexpr std::int64_t day_ns = 24 * 60 * 60 * second_ns;

}  // namespace

PacedHost::PacedHost(ScreenSize screen, TimeRecord start)
    : ScriptedHost(screen),
      start_ns_(((start.hour * 60 + start.minute) * 60 + start.second) * second_ns +
                start.hundredths * (second_ns / 100)) {}

void PacedHost::pause(std::int64_t ns) {
  if (on_pause) on_pause(ns);
  elapsed_ns_ += ns;
}

void PacedHost::write(const char* bytes, std::size_t count) {
  elapsed_ns_ += static_cast<std::int64_t>(count) * pace::kOutputByteNs;
  if (on_write) on_write(bytes, count);
  ScriptedHost::write(bytes, count);
}

TimeRecord PacedHost::local_time() {
  ++clock_readings;
  std::int64_t time = (start_ns_ + elapsed_ns_) % day_ns;
  TimeRecord record;
  record.hundredths = static_cast<std::uint8_t>(time / (second_ns / 100) % 100);
  record.second = static_cast<std::uint8_t>(time / second_ns % 60);
  record.minute = static_cast<std::uint8_t>(time / (60 * second_ns) % 60);
  record.hour = static_cast<std::uint8_t>(time / (60 * 60 * second_ns));
  return record;
}

// As the terminal host does: sleep to a millisecond past the next second.
bool PacedHost::clock_wait() {
  if (!ScriptedHost::clock_wait()) return false;
  std::int64_t time = start_ns_ + elapsed_ns_;
  pause(second_ns - time % second_ns + 1'000'000);
  return true;
}

bool PacedHost::event_waiting() {
  pause(pace::kKeyPollNs);
  return ScriptedHost::event_waiting();
}

void PacedHost::busy_delay(unsigned count) {
  pause(static_cast<std::int64_t>(count) * pace::kBusyCountNs);
  ScriptedHost::busy_delay(count);
}

}  // namespace kv::pictures
