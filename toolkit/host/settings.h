// The settings of the terminal host: the pace, the encoding, the glyphs,
// the screen size, what is left on the screen at the end and the
// background drawn on, and the parsers of their values. The command line
// reads them from the environment (KV_PACE, KV_ENCODING, KV_GLYPHS,
// KV_SIZE, KV_KEEP_SCREEN, KV_BACKGROUND) and from its options, which win.
#pragma once

#include "toolkit/services/host.h"
#include "toolkit/host/encoding.h"

namespace kv {

// The background a display program draws on: black, as the original
// machine's screen was, or the terminal's own.
enum class Background { black, terminal };

struct TerminalSettings {
  double pace = 1.0;  // scales every nominal cost; 0 turns pacing off
  Encoding encoding = Encoding::utf8;
  // The codeset the text is converted to when `encoding` is codeset, as
  // iconv names it ("ISO-8859-1", "ANSI_X3.4-1968").
  char codeset[32] = "UTF-8";
  // The glyphs drawn: katakana, or plain for the stand-ins (the host sends
  // them in ASCII to a Shift-JIS terminal).
  Glyphs glyphs = Glyphs::katakana;
  ScreenSize size{0, 0};  // a size the user asked for; 0 by 0 follows the terminal
  bool keep_screen = false;  // leave the last frame on the screen when a key ends it
  Background background = Background::black;
  // The language of the locale's messages (LC_MESSAGES) is Japanese.
  bool japanese_messages = true;
  // False for a terminal that shows escape sequences as text (TERM=dumb,
  // an editor's shell buffer): nothing but plain text is written to it.
  bool takes_escapes = true;
};

// The largest pace.
constexpr double kMostPace = 1000;

// Each parser takes the whole text or nothing: false when it is not a value.
// A pace is a plain decimal number from 0 to 1000 ("1", "0.5", "2.").
bool parse_pace(const char* text, double& pace);
// "utf-8" (or "utf8") and "sjis", in any case.
bool parse_encoding(const char* text, Encoding& encoding);
// "katakana" or "plain", in any case.
bool parse_glyphs(const char* text, Glyphs& glyphs);
// "COLSxROWS", such as "80x24": columns and rows 1 to 999, the largest
// screen the programs draw on.
bool parse_size(const char* text, ScreenSize& size);
// True when `text` is a size of that form but too big on either side.
bool size_beyond_limit(const char* text);
// "0" or "1".
bool parse_switch(const char* text, bool& on);
// "black" or "terminal", in any case.
bool parse_background(const char* text, Background& background);

// The encoding for a codeset as the locale names it: utf-8, sjis for
// Shift-JIS and its relatives, else codeset (through iconv).
Encoding codeset_encoding(const char* codeset);

// Sets the encoding (and codeset) to the locale's codeset, read with
// nl_langinfo(CODESET) after setlocale(LC_CTYPE, ""). Where the locale the
// environment names is not installed, its name's codeset is taken
// ("xx_YY.UTF-8"), when iconv knows it; else ASCII, the C locale's.
void follow_locale_codeset(TerminalSettings& settings);

// True when the locale named for messages (LC_ALL, else LC_MESSAGES, else
// LANG, the first set and not empty) is Japanese: its language is "ja".
bool japanese_locale_messages();

// The glyphs the terminal is sent: those of the setting where its
// encoding holds them, else the plain stand-ins, else the ASCII ones. A
// Shift-JIS terminal takes the katakana or the ASCII stand-ins.
Glyphs shown_glyphs(const TerminalSettings& settings);

// The glyphs for a terminal of type `term` (nullptr when TERM is unset):
// plain on the Linux console ("linux", "linux-16color" and the like),
// whose fonts hold no katakana, else katakana.
Glyphs term_glyphs(const char* term);

// False for a terminal of type `term` that shows escape sequences as text
// ("dumb"); a terminal whose type is not told (nullptr) takes them.
bool term_takes_escapes(const char* term);

}  // namespace kv
