#include "toolkit/terminal/key_assembly.h"

#include <poll.h>
#include <unistd.h>

namespace kv {
namespace {

// The next byte when one is waiting already; never blocks.
bool next_waiting(int fd, unsigned char& byte) {
  pollfd input{fd, POLLIN, 0};
  if (poll(&input, 1, 0) <= 0 || (input.revents & POLLIN) == 0) return false;
  return ::read(fd, &byte, 1) == 1;
}

int trail_bytes(unsigned char first, Encoding encoding) {
  if (encoding == Encoding::sjis) return is_sjis_lead_byte(first) ? 1 : 0;
  if (first >= 0xC2 && first <= 0xDF) return 1;
  if (first >= 0xE0 && first <= 0xEF) return 2;
  if (first >= 0xF0 && first <= 0xF4) return 3;
  return 0;
}

}  // namespace

void take_rest_of_key(int fd, unsigned char first, Encoding encoding) {
  unsigned char byte = 0;
  if (first == 0x1B) {
    if (!next_waiting(fd, byte)) return;
    if (byte == '[') {
      // Parameters and intermediates up to the final byte, at most 32 bytes.
      for (int i = 0; i < 32 && next_waiting(fd, byte); ++i) {
        if (byte >= 0x40 && byte <= 0x7E) return;
      }
    } else if (byte == 'O') {
      next_waiting(fd, byte);
    }
    return;
  }
  for (int i = 0, trail = trail_bytes(first, encoding); i < trail && next_waiting(fd, byte); ++i) {
  }
}

}  // namespace kv
