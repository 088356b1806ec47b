// Quoting for people: escapes for bytes that would act on a terminal, and cutting.
#include "toolkit/text/quote.h"

#include <cstring>

namespace kv {
namespace {

// One character of the text: `length` bytes, and whether they act on a
// terminal.
struct Unit {
  std::size_t length;
  bool acts;
};

// The length of a well-formed UTF-8 sequence at `bytes` (a lead byte of
// 0x80 or above), 0 when it is not one, with its code point.
std::size_t utf8_sequence(const unsigned char* bytes, std::size_t left, unsigned& code) {
  unsigned lead = bytes[0];
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (length > left) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    unsigned byte = bytes[i];
    if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return 0;
    code = (code << 6) | (byte & 0x3F);
  }
  return length;
}

Unit unit_at(const unsigned char* bytes, std::size_t left) {
  unsigned byte = bytes[0];
  if (byte < 0x80) return {1, byte < 0x20 || byte == 0x7F};
  unsigned code = 0;
  std::size_t length = utf8_sequence(bytes, left, code);
  if (length == 0) return {1, true};            // not UTF-8: shown as its byte
  return {length, code >= 0x80 && code <= 0x9F};  // the C1 controls
}

// Letters, digits and the punctuation no shell gives a meaning to.
bool shell_safe(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || std::strchr("%+,-./:=@_", byte) != nullptr;
}

// The escape of one byte inside $'...'.
std::size_t escape_of(unsigned char byte, char (&escape)[5]) {
  const char* named = nullptr;
  switch (byte) {
    case 0x07: named = "\\a"; break;
    case 0x08: named = "\\b"; break;
    case 0x09: named = "\\t"; break;
    case 0x0A: named = "\\n"; break;
    case 0x0B: named = "\\v"; break;
    case 0x0C: named = "\\f"; break;
    case 0x0D: named = "\\r"; break;
    case 0x1B: named = "\\e"; break;
    default: break;
  }
  if (named != nullptr) {
    std::memcpy(escape, named, 3);
    return 2;
  }
  constexpr char kDigits[] = "0123456789abcdef";
  escape[0] = '\\';
  escape[1] = 'x';
  escape[2] = kDigits[byte >> 4];
  escape[3] = kDigits[byte & 0x0F];
  escape[4] = '\0';
  return 4;
}

// The quoted text goes out through this: counted only, or written into a
// buffer that keeps room for the closing quote and "..." once it is known
// not to hold the whole.
struct Writer {
  char* out;
  std::size_t capacity;  // 0: count only
  bool cutting;          // the whole does not fit: keep room for the end
  const char* closing = "";
  std::size_t at = 0;
  bool cut = false;

  void put(const char* bytes, std::size_t count) {
    if (cut) return;
    if (capacity != 0) {
      std::size_t room_after = cutting ? std::strlen(closing) + 3 : 0;
      if (at + count + room_after + 1 > capacity) {
        cut = true;
        return;
      }
      std::memcpy(out + at, bytes, count);
    }
    at += count;
  }
  void put(const char* text) { put(text, std::strlen(text)); }
};

// The least room for a text that must be cut: its quotes, "...", the
// zero byte and a few characters of it.
constexpr std::size_t kLeastCutCapacity = 16;

enum class Form { raw, single, dollar, escapes };

void write_form(const unsigned char* bytes, std::size_t length, Form form, Writer& writer) {
  writer.closing = form == Form::single || form == Form::dollar ? "'" : "";
  if (form == Form::single) writer.put("'");
  if (form == Form::dollar) writer.put("$'");
  for (std::size_t at = 0; at < length && !writer.cut;) {
    Unit unit = unit_at(bytes + at, length - at);
    const char* piece = reinterpret_cast<const char*>(bytes + at);
    if (unit.acts && (form == Form::dollar || form == Form::escapes)) {
      for (std::size_t i = 0; i < unit.length; ++i) {
        char escape[5];
        std::size_t count = escape_of(bytes[at + i], escape);
        writer.put(escape, count);
      }
    } else if (form == Form::dollar && (*piece == '\\' || *piece == '\'')) {
      writer.put(*piece == '\\' ? "\\\\" : "\\'");
    } else if (form == Form::single && *piece == '\'') {
      writer.put("'\\''");
    } else {
      writer.put(piece, unit.length);
    }
    at += unit.length;
  }
  bool cut = writer.cut;
  writer.cut = false;
  writer.cutting = false;  // the room kept for the end is used now
  writer.put(writer.closing);
  if (cut) writer.put("...");
}

Form form_for(const unsigned char* bytes, std::size_t length, Quoting how) {
  if (how == Quoting::escapes) return Form::escapes;
  bool acts = false;
  bool special = length == 0;
  for (std::size_t at = 0; at < length;) {
    Unit unit = unit_at(bytes + at, length - at);
    acts |= unit.acts;
    if (unit.length == 1 && !shell_safe(bytes[at])) special = true;
    at += unit.length;
  }
  if (acts) return Form::dollar;
  if (how == Quoting::shell && special) return Form::single;
  return Form::raw;
}

}  // namespace

std::size_t whole_characters_within(const char* bytes, std::size_t length, std::size_t most) {
  const auto* text = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t at = 0;
  while (at < length) {
    std::size_t next = at + unit_at(text + at, length - at).length;
    if (next > most) break;
    at = next;
  }
  return at;
}

bool acts_on_terminal(const char* bytes, std::size_t length) {
  const auto* text = reinterpret_cast<const unsigned char*>(bytes);
  for (std::size_t at = 0; at < length;) {
    Unit unit = unit_at(text + at, length - at);
    if (unit.acts) return true;
    at += unit.length;
  }
  return false;
}

std::size_t quote_text(const char* bytes, std::size_t length, Quoting how, char* out,
                       std::size_t capacity) {
  if (capacity == 0) return 0;
  out[0] = '\0';
  const auto* text = reinterpret_cast<const unsigned char*>(bytes);
  Form form = form_for(text, length, how);
  Writer count{nullptr, 0, false};
  write_form(text, length, form, count);
  bool cutting = count.at + 1 > capacity;
  if (cutting && capacity < kLeastCutCapacity) return 0;
  Writer writer{out, capacity, cutting};
  write_form(text, length, form, writer);
  out[writer.at] = '\0';
  return writer.at;
}

}  // namespace kv
