/*
 * Plays a host from a script in which the poll count stands for time. A key or resize is pending
 * once polls exceeds its after_polls; poll_event moves the count by one, wait_event jumps it to
 * the next entry, and read_key and screen_size take entries off. The clock is separate and no poll
 * moves it. Only the front of each queue is looked at, so entries have to be added in ascending
 * order of after_polls.
 */
#include "harness/scripted_host.h"

namespace kv::testing {

void ScriptedHost::set_time(int hour, int minute, int second, int hundredths) {
  now.hour = static_cast<std::uint8_t>(hour);
  now.minute = static_cast<std::uint8_t>(minute);
  now.second = static_cast<std::uint8_t>(second);
  now.hundredths = static_cast<std::uint8_t>(hundredths);
}

void ScriptedHost::advance(int hundredths) {
  long total = ((static_cast<long>(now.hour) * 60 + now.minute) * 60 + now.second) * 100 +
               now.hundredths + hundredths;
  // Wraps at midnight: 23:59:59.99 and 1 more make 8640000, which leaves 0.
  total %= 24L * 60 * 60 * 100;
  now.hundredths = static_cast<std::uint8_t>(total % 100);
  now.second = static_cast<std::uint8_t>(total / 100 % 60);
  now.minute = static_cast<std::uint8_t>(total / 6000 % 60);
  now.hour = static_cast<std::uint8_t>(total / 360000);
}

void ScriptedHost::add_key(std::uint64_t after_polls, char byte) {
  keys_.push_back({after_polls, byte});
}

void ScriptedHost::add_resize(std::uint64_t after_polls, ScreenSize new_size) {
  resizes_.push_back({after_polls, new_size});
}

void ScriptedHost::write(const char* bytes, std::size_t count) {
  if (sink) {
    sink(bytes, count);
  } else {
    output.append(bytes, count);
  }
}

TimeRecord ScriptedHost::local_time() {
  ++clock_readings;
  TimeRecord shown = now;
  advance(tick_per_reading);
  return shown;
}

bool ScriptedHost::clock_wait() {
  ++clock_waits;
  if (key_ready() || resize_ready()) return false;
  advance(tick_per_wait);
  return true;
}

Event ScriptedHost::poll_event() {
  ++polls;
  // A key goes ahead of a resize, and either is reported again until it is taken.
  if (key_ready()) return Event::key;
  return resize_ready() ? Event::resize : Event::none;
}

ScreenSize ScriptedHost::screen_size() {
  // Resizes that are due together collapse into the last one.
  while (resize_ready()) {
    size = resizes_.front().size;
    resizes_.pop_front();
  }
  return size;
}

bool ScriptedHost::resize_waiting() { return resize_ready(); }

// Time passes until the next scheduled key or resize is pending.
void ScriptedHost::wait_event() {
  ++waits_for_event;
  if (key_ready() || resize_ready()) return;
  std::uint64_t next = UINT64_MAX;
  if (!keys_.empty()) next = keys_.front().after_polls;
  if (!resizes_.empty() && resizes_.front().after_polls < next) next = resizes_.front().after_polls;
  if (next == UINT64_MAX) {
    ++waits_without_event;
    return;
  }
  // Pending needs polls above after_polls, hence the 1: an entry at 5 sets polls to 6.
  polls = next + 1;
}

int ScriptedHost::read_key() {
  if (keys_.empty()) {
    ++reads_without_key;
    return -1;
  }
  if (keys_.front().after_polls >= polls) ++reads_without_key;
  char byte = keys_.front().byte;
  keys_.pop_front();
  ++keys_read;
  return static_cast<unsigned char>(byte);
}

void ScriptedHost::busy_delay(unsigned count) {
  busy_counts += count;
  ++busy_delays;
}

}  // namespace kv::testing
