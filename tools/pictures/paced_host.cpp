/*
 * Charges each operation to a Pacer and copies the pacer's virtual time into the host's clock. The
 * pacer reads that same clock back, so the two stay level. Pauses go through send(), where a
 * callback may throw to end the run.
 */
#include "tools/pictures/paced_host.h"

namespace kv::pictures {
namespace {

constexpr std::int64_t second_ns = 1'000'000'000;
constexpr std::int64_t day_ns = 24 * 60 * 60 * second_ns;

}  // namespace

// `elapsed_ns_` is declared before `pacer_`, so the clock lambda has a value to read from the
// start.
PacedHost::PacedHost(ScreenSize screen, TimeRecord start)
    : ScriptedHost(screen),
      start_ns_(((start.hour * 60 + start.minute) * 60 + start.second) * second_ns +
                start.hundredths * (second_ns / 100)),
      pacer_(1.0, [this] { return elapsed_ns_; }) {}

void PacedHost::spend(PaceStep step) {
  elapsed_ns_ = pacer_.virtual_ns();
  if (step != PaceStep::go_on) send();
}

void PacedHost::send() {
  if (on_send) on_send();
  pacer_.woke();
}

// The bytes must reach the base host before send(), so that `on_send` sees them already delivered;
// spend() would send too early.
void PacedHost::write(const char* bytes, std::size_t count) {
  PaceStep step = pacer_.output(count);
  elapsed_ns_ = pacer_.virtual_ns();
  if (on_write) on_write(bytes, count);
  ScriptedHost::write(bytes, count);
  if (step != PaceStep::go_on) send();
}

TimeRecord PacedHost::local_time() {
  ++clock_readings;
  // Wraps at midnight: 23:59:59.99 plus 10 ms reads 00:00:00.00.
  std::int64_t time = (start_ns_ + elapsed_ns_) % day_ns;
  TimeRecord record;
  record.hundredths = static_cast<std::uint8_t>(time / (second_ns / 100) % 100);
  record.second = static_cast<std::uint8_t>(time / second_ns % 60);
  record.minute = static_cast<std::uint8_t>(time / (60 * second_ns) % 60);
  record.hour = static_cast<std::uint8_t>(time / (60 * 60 * second_ns));
  return record;
}

bool PacedHost::clock_wait() {
  if (!ScriptedHost::clock_wait()) return false;
  // From 42.50 s this adds 501 ms.
  elapsed_ns_ += Pacer::second_wait_ns(start_ns_ + elapsed_ns_);
  pacer_.waited();
  send();
  return true;
}

Event PacedHost::poll_event() {
  spend(pacer_.key_poll());
  return ScriptedHost::poll_event();
}

void PacedHost::busy_delay(unsigned count) {
  spend(pacer_.busy_delay(count));
  ScriptedHost::busy_delay(count);
}

}  // namespace kv::pictures
