#include "toolkit/services/services.h"

namespace kv {

bool Services::key_pressed() { return host_.key_waiting(); }

int Services::read_key() { return host_.read_key() & 0xFF; }

void Services::busy_delay(unsigned count) { host_.busy_delay(count); }

}  // namespace kv
