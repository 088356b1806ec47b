// The converters to the terminal's codeset through iconv, and what a codeset holds.
#include "toolkit/host/encoding.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "toolkit/posix/warnings.h"

namespace kv {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

bool is_utf8(const char* codeset) {
  return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

}  // namespace

// CP932 rather than strict SHIFT_JIS, so that 0x5C stays a backslash and
// 0x7E a tilde.
SjisConverter::SjisConverter(const char* code_page, const char* codeset)
    : cd_(iconv_open(codeset, code_page)), utf8_(is_utf8(codeset)) {
  if (!utf8_) check_ = iconv_open("UTF-8", code_page);
  if (cd_ != kNoConverter) return;
  const int error = errno;
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  warn("%s: cannot convert %s to %s (%s): Japanese text shows as %s",
       program_invocation_short_name, code_page, codeset, std::strerror(error),
       utf8_ ? "U+FFFD" : "\"?\"");
}

SjisConverter::~SjisConverter() {
  if (cd_ != kNoConverter) iconv_close(cd_);
  if (check_ != kNoConverter) iconv_close(check_);
}

// True when the two bytes are a character of the code page that the
// codeset lacks (rather than a lead byte with a bad trail).
bool SjisConverter::lacked_character(const char* pair) {
  if (check_ == kNoConverter) return false;
  char* src = const_cast<char*>(pair);
  std::size_t src_left = 2;
  char buffer[8];
  char* dst = buffer;
  std::size_t out_left = sizeof buffer;
  return iconv(check_, &src, &src_left, &dst, &out_left) != static_cast<std::size_t>(-1) &&
         src_left == 0;
}

char* SjisConverter::put_replacement(char* out) const {
  if (!utf8_) {
    *out = '?';
    return out + 1;
  }
  std::memcpy(out, kReplacement, 3);
  return out + 3;
}

// One character of `length` bytes through iconv; false when it is none, or
// the codeset lacks it.
bool SjisConverter::convert_one(const char* bytes, std::size_t length, char*& out) {
  if (cd_ == kNoConverter) return false;
  char* src = const_cast<char*>(bytes);
  std::size_t src_left = length;
  std::size_t out_left = 8;
  char* start = out;
  if (iconv(cd_, &src, &src_left, &out, &out_left) != static_cast<std::size_t>(-1) &&
      src_left == 0) {
    return true;
  }
  out = start;
  return false;
}

std::size_t SjisConverter::convert(const char* in, std::size_t count, char* out) {
  char* start = out;
  std::size_t i = 0;
  if (has_lead_ && count > 0) {
    // Complete the character that the last call cut in two.
    has_lead_ = false;
    char pair[2] = {lead_, in[0]};
    if (convert_one(pair, 2, out)) {
      i = 1;
    } else if (lacked_character(pair)) {
      out = put_replacement(out);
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
      if (lacked_character(in + i)) {  // one character, so one replacement
        out = put_replacement(out);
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

std::size_t SjisConverter::finish(char* out) {
  if (!has_lead_) return 0;
  has_lead_ = false;
  return static_cast<std::size_t>(put_replacement(out) - out);
}

Utf8Converter::Utf8Converter(const char* codeset) : cd_(iconv_open(codeset, "UTF-8")) {}

Utf8Converter::~Utf8Converter() {
  if (cd_ != kNoConverter) iconv_close(cd_);
}

std::size_t Utf8Converter::convert(const char* in, std::size_t count, char* out,
                                   std::size_t room) {
  char* src = const_cast<char*>(in);
  char* dst = out;
  std::size_t src_left = count;
  std::size_t out_left = room;
  while (src_left > 0 && out_left > 0) {
    if (cd_ != kNoConverter &&
        iconv(cd_, &src, &src_left, &dst, &out_left) != static_cast<std::size_t>(-1)) {
      break;
    }
    if (cd_ != kNoConverter && errno == E2BIG) break;
    // A character the codeset lacks: "?" in its place, then on after it.
    *dst++ = '?';
    --out_left;
    do {
      ++src;
      --src_left;
    } while (src_left > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80);
  }
  return static_cast<std::size_t>(dst - out);
}

bool codeset_holds(const char* codeset, const char* from_code, const char* text) {
  iconv_t cd = iconv_open(codeset, from_code);
  if (cd == kNoConverter) return false;
  char* src = const_cast<char*>(text);
  std::size_t src_left = std::strlen(text);
  char buffer[256];
  char* dst = buffer;
  std::size_t out_left = sizeof buffer;
  // glibc counts characters converted in a way that loses something in the
  // result; any such, like an error, means the codeset lacks one.
  std::size_t lossy = iconv(cd, &src, &src_left, &dst, &out_left);
  iconv_close(cd);
  return lossy == 0 && src_left == 0;
}

bool codeset_known(const char* codeset) {
  iconv_t cd = iconv_open(codeset, "CP932");
  if (cd == kNoConverter) return false;
  iconv_close(cd);
  return true;
}

}  // namespace kv
