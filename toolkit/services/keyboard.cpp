// The keyboard services, the start over after a resize, and the busy delay.
#include "toolkit/services/services.h"

namespace kv {

bool Services::key_pressed() { return host_.poll_event() != Event::none; }

int Services::read_key() { return host_.read_key() & 0xFF; }

bool Services::start_over() {
  // A key wins over a resize; several resizes in a row end in the last size.
  // One poll for each size taken, each charged its time by the pace.
  while (host_.resize_waiting()) {
    screen_ = within_limits(host_.screen_size());
    if (host_.poll_event() == Event::none) return true;
  }
  return false;
}

void Services::wait_for_event() { host_.wait_event(); }

void Services::busy_delay(unsigned count) { host_.busy_delay(count); }

}  // namespace kv
