#include "toolkit/terminal/encoding.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "toolkit/terminal/warnings.h"

namespace kv {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

char* put_replacement(char* out) {
  std::memcpy(out, kReplacement, 3);
  return out + 3;
}

}  // namespace

// CP932 rather than strict SHIFT_JIS, so that 0x5C stays a backslash and
// 0x7E a tilde.
SjisToUtf8::SjisToUtf8(const char* code_page) : cd_(iconv_open("UTF-8", code_page)) {
  if (cd_ != reinterpret_cast<iconv_t>(-1)) return;
  const int error = errno;
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  warn("%s: cannot convert %s to UTF-8 (%s): Japanese text shows as U+FFFD",
       program_invocation_short_name, code_page, std::strerror(error));
}

SjisToUtf8::~SjisToUtf8() {
  if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
}

// One character of `length` bytes through iconv; false when it is none.
bool SjisToUtf8::convert_one(const char* bytes, std::size_t length, char*& out) {
  if (cd_ == reinterpret_cast<iconv_t>(-1)) return false;
  char* src = const_cast<char*>(bytes);
  std::size_t src_left = length;
  std::size_t out_left = 8;
  return iconv(cd_, &src, &src_left, &out, &out_left) != static_cast<std::size_t>(-1) &&
         src_left == 0;
}

std::size_t SjisToUtf8::convert(const char* in, std::size_t count, char* out) {
  char* start = out;
  std::size_t i = 0;
  if (has_lead_ && count > 0) {
    // Complete the character that the last call cut in two.
    has_lead_ = false;
    char pair[2] = {lead_, in[0]};
    if (convert_one(pair, 2, out)) {
      i = 1;
    } else {
      out = put_replacement(out);  // the lead byte alone; its follower is read anew
    }
  }
  while (i < count) {
    unsigned char byte = static_cast<unsigned char>(in[i]);
    if (byte < 0x80) {  // ASCII, almost all of the stream, is the same in both
      *out++ = in[i++];
      continue;
    }
    if (is_sjis_lead_byte(byte)) {
      if (i + 1 == count) {
        lead_ = in[i];
        has_lead_ = true;
        break;
      }
      if (convert_one(in + i, 2, out)) {
        i += 2;
        continue;
      }
    } else if (convert_one(in + i, 1, out)) {
      ++i;
      continue;
    }
    // Not a character of the code page: one replacement, then go on after it.
    out = put_replacement(out);
    ++i;
  }
  return static_cast<std::size_t>(out - start);
}

std::size_t SjisToUtf8::finish(char* out) {
  if (!has_lead_) return 0;
  has_lead_ = false;
  put_replacement(out);
  return 3;
}

}  // namespace kv
