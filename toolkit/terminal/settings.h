// The settings of the terminal host: the pace, the encoding, the glyphs,
// the screen size, what is left on the screen at the end and the
// background drawn on, and the parsers of their values. The command line
// reads them from the environment (KV_PACE, KV_ENCODING, KV_GLYPHS,
// KV_SIZE, KV_KEEP_SCREEN, KV_BACKGROUND) and from its options, which win.
#pragma once

#include "toolkit/services/host.h"
#include "toolkit/terminal/encoding.h"

namespace kv {

// The background a display program draws on: black, as the original
// machine's screen was, or the terminal's own.
enum class Background { black, terminal };

struct TerminalSettings {
  double pace = 1.0;  // scales every nominal cost; 0 turns pacing off
  Encoding encoding = Encoding::utf8;
  // katakana, or plain for the stand-ins (the host sends them in ASCII to
  // a Shift-JIS terminal)
  Glyphs glyphs = Glyphs::katakana;
  ScreenSize size{0, 0};  // a size the user asked for; 0 by 0 follows the terminal
  bool keep_screen = false;  // leave the last frame on the screen when a key ends it
  Background background = Background::black;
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

// The encoding the locale's codeset names: sjis for Shift-JIS and its
// relatives, else utf-8.
Encoding locale_encoding();

// The glyphs for a terminal of type `term` (nullptr when TERM is unset):
// plain on the Linux console ("linux", "linux-16color" and the like),
// whose fonts hold no katakana, else katakana.
Glyphs term_glyphs(const char* term);

// False for a terminal of type `term` that shows escape sequences as text
// ("dumb"); a terminal whose type is not told (nullptr) takes them.
bool term_takes_escapes(const char* term);

}  // namespace kv
