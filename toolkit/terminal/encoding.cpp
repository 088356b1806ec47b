#include "toolkit/terminal/encoding.h"

#include <cerrno>
#include <cstring>

namespace kv {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Lead bytes of the two-byte characters of code page 932.
bool is_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

// CP932 rather than strict SHIFT_JIS, so that 0x5C stays a backslash and
// 0x7E a tilde.
SjisToUtf8::SjisToUtf8() : cd_(iconv_open("UTF-8", "CP932")) {}

SjisToUtf8::~SjisToUtf8() {
  if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
}

std::size_t SjisToUtf8::convert(const char* in, std::size_t count, char* out) {
  char* start = out;
  if (count == 0) return 0;
  if (has_lead_) {
    // Complete the character that the last call cut in two.
    char pair[2] = {lead_, in[0]};
    has_lead_ = false;
    char* src = pair;
    std::size_t src_left = 2;
    std::size_t out_left = 8;
    if (cd_ != reinterpret_cast<iconv_t>(-1) &&
        iconv(cd_, &src, &src_left, &out, &out_left) != static_cast<std::size_t>(-1)) {
      ++in;
      --count;
    } else {
      std::memcpy(out, kReplacement, 3);  // the lead byte alone; its follower is read anew
      out += 3;
    }
  }
  char* src = const_cast<char*>(in);
  std::size_t src_left = count;
  while (src_left > 0) {
    std::size_t out_left = 3 * src_left + 4;
    if (cd_ != reinterpret_cast<iconv_t>(-1) &&
        iconv(cd_, &src, &src_left, &out, &out_left) != static_cast<std::size_t>(-1)) {
      break;
    }
    if (cd_ != reinterpret_cast<iconv_t>(-1) && errno == EINVAL && src_left == 1 &&
        is_lead_byte(static_cast<unsigned char>(*src))) {
      lead_ = *src;
      has_lead_ = true;
      break;
    }
    // Not a character of the code page: one replacement, then go on after it.
    std::memcpy(out, kReplacement, 3);
    out += 3;
    ++src;
    --src_left;
  }
  return static_cast<std::size_t>(out - start);
}

std::size_t SjisToUtf8::finish(char* out) {
  if (!has_lead_) return 0;
  has_lead_ = false;
  std::memcpy(out, kReplacement, 3);
  return 3;
}

}  // namespace kv
