// The bytes a terminal sends, put together into whole keys.
#include "toolkit/host/key_assembly.h"

#include <cerrno>
#include <cwchar>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "toolkit/posix/monotonic_clock.h"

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

// True when `byte` can stand at position `index` (1 for the byte after the
// lead) of a character whose first byte is `first`: UTF-8's continuation
// bytes, narrowed after the leads that would otherwise make an overlong
// form, a surrogate or a code point past U+10FFFF; Shift-JIS's trail bytes.
bool belongs_to_key(unsigned char first, int index, unsigned char byte, Encoding encoding) {
  if (encoding == Encoding::sjis) return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
  unsigned low = 0x80, high = 0xBF;
  if (index == 1) {
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  }
  return byte >= low && byte <= high;
}

// Puts `byte`, read but not part of the key, back into the terminal's input
// ahead of what came after it, so that whatever reads next (the shell) gets
// it. The terminal can only add to the end of its queue, so what waits
// behind it is read first and put back after it. Where the system refuses
// (a kernel without TIOCSTI for this user) the byte is lost.
void give_back(int fd, unsigned char byte) {
  unsigned char later[256];
  std::size_t count = 0;
  int queued = 0;
  if (ioctl(fd, FIONREAD, &queued) == 0 && queued > 0) {
    std::size_t want = static_cast<std::size_t>(queued) < sizeof later ? static_cast<std::size_t>(queued)
                                                                       : sizeof later;
    ssize_t n = ::read(fd, later, want);
    if (n > 0) count = static_cast<std::size_t>(n);
  }
  char one = static_cast<char>(byte);
  ioctl(fd, TIOCSTI, &one);
  for (std::size_t i = 0; i < count; ++i) {
    one = static_cast<char>(later[i]);
    ioctl(fd, TIOCSTI, &one);
  }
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
      std::mbstate_t probe = state;
      if (std::mbrlen(&c, 1, &probe) == static_cast<std::size_t>(-1)) {
        give_back(fd, byte);  // no part of the character: it stays for the shell
        return;
      }
    }
    return;
  }
  // A character is taken whole only while each byte after its lead can
  // belong to it: a lead byte typed alone (an 8-bit meta key, a Latin-1
  // terminal) is the key by itself, and what follows stays for the shell.
  const int trail = trail_bytes(first, encoding);
  for (int i = 1; i <= trail && next_byte(fd, byte, deadline()); ++i) {
    if (!belongs_to_key(first, i, byte, encoding)) {
      give_back(fd, byte);
      return;
    }
  }
}

}  // namespace kv
