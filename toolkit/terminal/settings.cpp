/*
 * Turns the text of each terminal setting into its value, and picks defaults from the locale and
 * the terminal type. Each parse function writes its result only on success, so whatever the caller
 * had there survives a refused text. parse_size() and size_beyond_limit() read through the same
 * helper, so a caller can tell a malformed size from one that is merely too big.
 */
#include "toolkit/terminal/settings.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <strings.h>

#include "toolkit/services/services.h"

namespace kv {
namespace {

bool is_sjis_codeset(const char* name) {
  static const char* const known_names[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS",
                                            "CP932",     "WINDOWS-31J", "MS_KANJI"};
  for (const char* known : known_names) {
    if (strcasecmp(name, known) == 0) return true;
  }
  return false;
}

// Reads decimal digits at p, a value beyond a million read as a million;
// false when there are none.
bool read_number(const char*& p, int& value) {
  constexpr int kBeyondAny = 1'000'000;
  const char* start = p;
  value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Capping after each digit keeps the next step at 10,000,009 at most, so a long run of digits
    // cannot overflow, yet is still consumed to its end.
    if (value > kBeyondAny) value = kBeyondAny;
  }
  return p > start;
}

// "COLSxROWS" with both numbers at least 1, however big.
bool read_size(const char* text, int& columns, int& rows) {
  const char* p = text;
  if (!read_number(p, columns) || (*p != 'x' && *p != 'X')) return false;
  ++p;
  return read_number(p, rows) && *p == '\0' && columns >= 1 && rows >= 1;
}

}  // namespace

bool parse_pace(const char* text, double& pace) {
  // Digits, then optionally "." and more digits: no sign, space, hex or exponent.
  const char* p = text;
  double value = 0;
  // Counted on both sides of the point, so ".5" and "2." pass while "." alone is refused.
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++digits) value = value * 10 + (*p - '0');
  if (*p == '.') {
    double scale = 0.1;
    for (++p; *p >= '0' && *p <= '9'; ++p, ++digits, scale /= 10) value += (*p - '0') * scale;
  }
  // A run of digits long enough to reach infinity is refused by the upper limit too.
  if (digits == 0 || *p != '\0' || value > kMostPace) return false;
  pace = value;
  return true;
}

bool parse_encoding(const char* text, Encoding& encoding) {
  if (strcasecmp(text, "utf-8") == 0 || strcasecmp(text, "utf8") == 0) {
    encoding = Encoding::utf8;
  } else if (strcasecmp(text, "sjis") == 0) {
    encoding = Encoding::sjis;
  } else {
    return false;
  }
  return true;
}

bool parse_glyphs(const char* text, Glyphs& glyphs) {
  if (strcasecmp(text, "katakana") == 0) {
    glyphs = Glyphs::katakana;
  } else if (strcasecmp(text, "plain") == 0) {
    glyphs = Glyphs::plain;
  } else {
    return false;
  }
  return true;
}

bool parse_size(const char* text, ScreenSize& size) {
  int columns = 0;
  int rows = 0;
  if (!read_size(text, columns, rows)) return false;
  if (columns > kMostScreenColumns || rows > kMostScreenRows) return false;
  // Rows come first here, columns first in the text: "80x24" gives {24, 80}.
  size = {rows, columns};
  return true;
}

bool size_beyond_limit(const char* text) {
  int columns = 0;
  int rows = 0;
  return read_size(text, columns, rows) && (columns > kMostScreenColumns || rows > kMostScreenRows);
}

bool parse_switch(const char* text, bool& on) {
  // An empty text fails on its first character, so text[1] is never read past the end.
  if ((text[0] != '0' && text[0] != '1') || text[1] != '\0') return false;
  on = text[0] == '1';
  return true;
}

bool parse_background(const char* text, Background& background) {
  if (strcasecmp(text, "black") == 0) {
    background = Background::black;
  } else if (strcasecmp(text, "terminal") == 0) {
    background = Background::terminal;
  } else {
    return false;
  }
  return true;
}

Encoding locale_encoding() {
  // A program starts in the "C" locale; without this call nl_langinfo() would not see the user's
  // codeset. Only the character type category changes.
  std::setlocale(LC_CTYPE, "");
  return is_sjis_codeset(nl_langinfo(CODESET)) ? Encoding::sjis : Encoding::utf8;
}

Glyphs term_glyphs(const char* term) {
  if (term == nullptr) return Glyphs::katakana;
  // The hyphen is part of the prefix, so "linux-16color" matches but "linuxfoo" does not.
  return std::strcmp(term, "linux") == 0 || std::strncmp(term, "linux-", 6) == 0 ? Glyphs::plain
                                                                                 : Glyphs::katakana;
}

bool term_takes_escapes(const char* term) {
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

}  // namespace kv
