// Converts the programs' Shift-JIS (code page 932) byte stream to the
// terminal's codeset: UTF-8, or any other the C library's iconv knows.
#pragma once

#include <cstddef>
#include <iconv.h>

namespace kv {

// How the programs' Shift-JIS text reaches the terminal: converted to
// UTF-8, sent as it is to a Shift-JIS terminal, or converted to another
// codeset (the locale's, named beside it in the settings).
enum class Encoding { utf8, sjis, codeset };

// The most bytes a converter writes for one byte it reads.
constexpr std::size_t kMostBytesPerByte = 4;

// Lead bytes of the two-byte characters of code page 932.
constexpr bool is_sjis_lead_byte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

class SjisConverter {
 public:
  // Converts from `code_page` into `codeset`. When the C library cannot
  // convert between them, every byte beyond ASCII becomes the replacement,
  // and the first such converter of the process says so on standard error.
  explicit SjisConverter(const char* code_page = "CP932", const char* codeset = "UTF-8");
  ~SjisConverter();
  SjisConverter(const SjisConverter&) = delete;
  SjisConverter& operator=(const SjisConverter&) = delete;

  // Converts in[0..count) into out, which must hold kMostBytesPerByte *
  // count + 8 bytes, and returns the bytes written. A lead byte at the end
  // waits for its trail byte in the next call; a byte that is no character,
  // or a character the codeset lacks, becomes the replacement: U+FFFD in
  // UTF-8, else "?".
  std::size_t convert(const char* in, std::size_t count, char* out);
  // Ends the stream: a waiting lead byte becomes the replacement. Returns
  // bytes written.
  std::size_t finish(char* out);

 private:
  bool convert_one(const char* bytes, std::size_t length, char*& out);

  char* put_replacement(char* out) const;
  bool lacked_character(const char* pair);

  iconv_t cd_;
  // To UTF-8, which holds every character of the code page: whether a pair
  // the codeset lacks is a character at all (not for UTF-8 itself).
  iconv_t check_ = reinterpret_cast<iconv_t>(-1);
  bool utf8_;  // the codeset is UTF-8, whose replacement is U+FFFD
  char lead_ = 0;
  bool has_lead_ = false;
};

// Converts short UTF-8 texts (the stand-in glyphs) into `codeset`; a
// character the codeset lacks becomes "?".
class Utf8Converter {
 public:
  explicit Utf8Converter(const char* codeset);
  ~Utf8Converter();
  Utf8Converter(const Utf8Converter&) = delete;
  Utf8Converter& operator=(const Utf8Converter&) = delete;
  // Converts in[0..count) into out, which holds `room` bytes; returns the
  // bytes written.
  std::size_t convert(const char* in, std::size_t count, char* out, std::size_t room);

 private:
  iconv_t cd_;
};

// True when `codeset` holds every character of `text`, which is in
// `from_code`: the C library converts all of it, nothing replaced.
bool codeset_holds(const char* codeset, const char* from_code, const char* text);

// True when the C library can convert the programs' Shift-JIS to `codeset`.
bool codeset_known(const char* codeset);

}  // namespace kv
