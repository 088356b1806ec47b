// The output services: text, glyphs, the formatted print and lines.
#include <cstdarg>
#include <cstring>

#include "toolkit/services/services.h"

namespace kv {

// An empty text makes no call to the host at all.
void Services::put_text(const char* text) {
  std::size_t length = std::strlen(text);
  if (length > 0) host_.write(text, length);
}

void Services::put_glyph(const Glyph& glyph) {
  switch (host_.glyphs()) {
    case Glyphs::katakana:
      put_text(glyph.katakana);
      break;
    case Glyphs::plain:
      // UTF-8: converting it as Shift-JIS would garble it.
      host_.write_utf8(glyph.plain, std::strlen(glyph.plain));
      break;
    case Glyphs::ascii:
      put_text(glyph.ascii);
      break;
  }
}

// Sends each stretch between newlines in one piece: "a\nb" becomes three writes, "a", CR LF and
// "b". A carriage return already in the text is kept, so "\r\n" goes out as CR CR LF.
void Services::write_translated(const char* begin, const char* end, Conversion conversion) {
  auto put = [&](const char* bytes, std::size_t count) {
    if (conversion == Conversion::none) {
      host_.write_unconverted(bytes, count);
    } else {
      host_.write(bytes, count);
    }
  };
  // Everything before start has been written already.
  const char* start = begin;
  for (const char* p = begin; p < end; ++p) {
    if (*p != '\n') continue;
    if (p > start) put(start, static_cast<std::size_t>(p - start));
    put("\r\n", 2);
    start = p + 1;
  }
  if (end > start) put(start, static_cast<std::size_t>(end - start));
}

void Services::print_file_name(const char* name) {
  write_translated(name, name + std::strlen(name), Conversion::none);
}

// Literal text is held back from start until a conversion or the end is met, then written in one
// go. The arguments must match the format, and a "%s" needs a real string, as its length is taken
// unchecked.
void Services::print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* start = format;
  const char* p = format;
  for (; *p != '\0'; ++p) {
    if (*p != '%') continue;
    write_translated(start, p);
    char conversion = p[1];
    if (conversion == '\0') {
      start = p;  // a lone '%' at the end is written as it is
      break;
    }
    ++p;
    start = p + 1;
    switch (conversion) {
      case 'c': {
        char one = static_cast<char>(va_arg(args, int));
        if (one != '\0') write_translated(&one, &one + 1);  // never a NUL byte
        break;
      }
      case 's': {
        const char* text = va_arg(args, const char*);
        write_translated(text, text + std::strlen(text));
        break;
      }
      case 'd': {
        char digits[16];
        // Widened before the sign is dropped, so that where long is wider than int even the lowest
        // int can be negated.
        long value = va_arg(args, int);
        unsigned long magnitude = static_cast<unsigned long>(value < 0 ? -value : value);
        char* end = digits + sizeof digits;
        char* d = end;
        // Digits fill the buffer from its end, lowest first: 42 stores '2', then '4' before it.
        // Testing after the first digit lets 0 print as "0".
        do {
          *--d = static_cast<char>('0' + magnitude % 10);
          magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) *--d = '-';
        host_.write(d, static_cast<std::size_t>(end - d));
        break;
      }
      case '%':
        host_.write("%", 1);
        break;
      default:  // not a conversion this print knows: written as it stands
        // Steps back to the '%', so "%x" goes out whole with the text after it; no argument is
        // used up.
        start = p - 1;
        break;
    }
  }
  write_translated(start, p);
  va_end(args);
}

void Services::put_line(const char* text) {
  write_translated(text, text + std::strlen(text));
  host_.write("\r\n", 2);
}

}  // namespace kv
