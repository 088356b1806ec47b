// The terminal host's settings read from their values, and the locale's codeset.
#include "toolkit/host/settings.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <langinfo.h>
#include <strings.h>

#include "toolkit/services/services.h"

namespace kv {
namespace {

bool is_sjis_codeset(const char* name) {
  static constexpr const char* kShiftJisNames[] = {"SHIFT_JIS", "SHIFT-JIS",   "SJIS",
                                                   "CP932",     "WINDOWS-31J", "MS_KANJI"};
  for (const char* known : kShiftJisNames) {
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

// The locale the environment names for `category`, as setlocale reads it:
// LC_ALL, else the category's own variable, else LANG, the first that is
// set and not empty; nullptr when none is.
const char* locale_named(int category) {
  const char* own = category == LC_MESSAGES ? "LC_MESSAGES" : "LC_CTYPE";
  for (const char* variable : {"LC_ALL", own, "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

// Every half-width katakana of code page 932 (0xA1 to 0xDF), the block the
// programs draw from: a codeset holds all of them or none.
constexpr char kHalfWidthKatakana[] =
    "\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF"
    "\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF"
    "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF"
    "\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF";

}  // namespace

bool parse_pace(const char* text, double& pace) {
  // Digits, then optionally "." and more digits: no sign, space, hex or exponent.
  const char* p = text;
  double value = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++digits) value = value * 10 + (*p - '0');
  if (*p == '.') {
    double scale = 0.1;
    for (++p; *p >= '0' && *p <= '9'; ++p, ++digits, scale /= 10) value += (*p - '0') * scale;
  }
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
  size = {rows, columns};
  return true;
}

bool size_beyond_limit(const char* text) {
  int columns = 0;
  int rows = 0;
  return read_size(text, columns, rows) && (columns > kMostScreenColumns || rows > kMostScreenRows);
}

bool parse_switch(const char* text, bool& on) {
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

Encoding codeset_encoding(const char* codeset) {
  if (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0) return Encoding::utf8;
  return is_sjis_codeset(codeset) ? Encoding::sjis : Encoding::codeset;
}

void follow_locale_codeset(TerminalSettings& settings) {
  const char* codeset = "ANSI_X3.4-1968";
  char named[sizeof settings.codeset] = "";
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    codeset = nl_langinfo(CODESET);
  } else if (const char* name = locale_named(LC_CTYPE); name != nullptr) {
    // A locale not installed here: its name still tells the terminal's codeset.
    const char* dot = std::strchr(name, '.');
    if (dot != nullptr) {
      std::size_t length = std::strcspn(dot + 1, "@");
      if (length > 0 && length < sizeof named) {
        std::memcpy(named, dot + 1, length);
        named[length] = '\0';
        if (codeset_known(named)) codeset = named;
      }
    }
  }
  settings.encoding = codeset_encoding(codeset);
  std::snprintf(settings.codeset, sizeof settings.codeset, "%s", codeset);
}

bool japanese_locale_messages() {
  const char* name = locale_named(LC_MESSAGES);
  return name != nullptr && std::strncmp(name, "ja", 2) == 0 &&
         (name[2] == '\0' || name[2] == '_' || name[2] == '.' || name[2] == '@');
}

Glyphs shown_glyphs(const TerminalSettings& settings) {
  switch (settings.encoding) {
    case Encoding::utf8:
      return settings.glyphs;
    case Encoding::sjis:
      return settings.glyphs == Glyphs::plain ? Glyphs::ascii : settings.glyphs;
    case Encoding::codeset:
      break;
  }
  Glyphs glyphs = settings.glyphs;
  if (glyphs == Glyphs::katakana && !codeset_holds(settings.codeset, "CP932", kHalfWidthKatakana)) {
    glyphs = Glyphs::plain;
  }
  if (glyphs == Glyphs::plain && !codeset_holds(settings.codeset, "UTF-8", kMiddleDot.plain)) {
    glyphs = Glyphs::ascii;
  }
  return glyphs;
}

Glyphs term_glyphs(const char* term) {
  if (term == nullptr) return Glyphs::katakana;
  return std::strcmp(term, "linux") == 0 || std::strncmp(term, "linux-", 6) == 0 ? Glyphs::plain
                                                                                 : Glyphs::katakana;
}

bool term_takes_escapes(const char* term) {
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

}  // namespace kv
