// Converts the programs' Shift-JIS (code page 932) byte stream to UTF-8.
#pragma once

#include <cstddef>
#include <iconv.h>

namespace kv {

// How the programs' Shift-JIS text reaches the terminal: converted to
// UTF-8, or sent as it is to a Shift-JIS terminal.
enum class Encoding { utf8, sjis };

// Lead bytes of the two-byte characters of code page 932.
constexpr bool is_sjis_lead_byte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

class SjisToUtf8 {
 public:
  // Converts from `code_page`. When the C library cannot convert it, every
  // byte beyond ASCII becomes U+FFFD, and the first such converter of the
  // process says so on standard error.
  explicit SjisToUtf8(const char* code_page = "CP932");
  ~SjisToUtf8();
  SjisToUtf8(const SjisToUtf8&) = delete;
  SjisToUtf8& operator=(const SjisToUtf8&) = delete;

  // Converts in[0..count) into out, which must hold 3 * count + 4 bytes, and
  // returns the bytes written. A lead byte at the end waits for its trail
  // byte in the next call; a byte that is no character becomes U+FFFD.
  std::size_t convert(const char* in, std::size_t count, char* out);
  // Ends the stream: a waiting lead byte becomes U+FFFD. Returns bytes written.
  std::size_t finish(char* out);

 private:
  bool convert_one(const char* bytes, std::size_t length, char*& out);

  iconv_t cd_;
  char lead_ = 0;
  bool has_lead_ = false;
};

}  // namespace kv
