#include "toolkit/terminal/key_assembly.h"

#include <cerrno>
#include <cwchar>
#include <poll.h>
#include <unistd.h>

#include "toolkit/terminal/monotonic_clock.h"

namespace kv {
namespace {

// How long the rest of a key may lag behind its first bytes: over ssh or a
// serial line the bytes of one key often arrive in separate writes.
constexpr std::int64_t kKeyRestNs = 50'000'000;

// The next byte of the key, waiting until `deadline_ns` for it to arrive.
bool next_byte(int fd, unsigned char& byte, std::int64_t deadline_ns) {
  for (;;) {
    std::int64_t left = deadline_ns - monotonic_ns();
    int wait_ms = left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000);
    pollfd input{fd, POLLIN, 0};
    int ready = poll(&input, 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;  // the caller acts on the signal afterwards
    if (ready <= 0 || (input.revents & POLLIN) == 0) return false;
    return ::read(fd, &byte, 1) == 1;
  }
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
  // Each byte still missing may come up to kKeyRestNs after the one before.
  auto deadline = [] { return monotonic_ns() + kKeyRestNs; };
  unsigned char byte = 0;
  if (first == 0x1B) {
    if (!next_byte(fd, byte, deadline())) return;  // a lone ESC
    if (byte == '[') {
      // Parameters and intermediates up to the final byte, at most 32 bytes.
      // A "[" right after the first one is the Linux console's F1 to F5
      // (ESC [ [ A to ESC [ [ E): one more byte, the letter, ends those.
      for (int i = 0; i < 32 && next_byte(fd, byte, deadline()); ++i) {
        if (i == 0 && byte == '[') {
          next_byte(fd, byte, deadline());
          return;
        }
        if (byte >= 0x40 && byte <= 0x7E) return;
      }
    } else if (byte == 'O') {
      next_byte(fd, byte, deadline());
    }
    return;
  }
  if (encoding == Encoding::codeset) {
    // The locale's own codeset (set by the command line) tells where a
    // character ends: none of Latin-1's waits, EUC-JP's take their trail.
    std::mbstate_t state{};
    char c = static_cast<char>(first);
    for (int i = 0; i < 4 && std::mbrlen(&c, 1, &state) == static_cast<std::size_t>(-2) &&
                    next_byte(fd, byte, deadline());
         ++i) {
      c = static_cast<char>(byte);
    }
    return;
  }
  for (int i = 0, trail = trail_bytes(first, encoding); i < trail && next_byte(fd, byte, deadline());
       ++i) {
  }
}

}  // namespace kv
