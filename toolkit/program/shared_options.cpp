// The table of the options every program takes.
#include "toolkit/program/shared_options.h"

#include "toolkit/host/settings.h"

namespace kv {
namespace {

// Like the readers below it, stores the parsed value in its own field of the settings and returns
// nullptr, or returns a phrase naming what the value may be. The phrase is only a fragment, to be
// set into a message.
const char* read_pace(const char* value, TerminalSettings& settings) {
  return parse_pace(value, settings.pace) ? nullptr : "a number from 0 to 1000";
}

const char* read_encoding(const char* value, TerminalSettings& settings) {
  return parse_encoding(value, settings.encoding) ? nullptr : "utf-8 or sjis";
}

const char* read_glyphs(const char* value, TerminalSettings& settings) {
  return parse_glyphs(value, settings.glyphs) ? nullptr : "katakana or plain";
}

const char* read_size(const char* value, TerminalSettings& settings) {
  // The limit is looked at only once parsing has failed, so that a size that is too large gets
  // another phrase than one that is not written as COLSxROWS.
  if (parse_size(value, settings.size)) return nullptr;
  return size_beyond_limit(value) ? "at most 999 columns and 999 rows" : "COLSxROWS such as 80x24";
}

const char* read_keep_screen(const char* value, TerminalSettings& settings) {
  return parse_switch(value, settings.keep_screen) ? nullptr : "0 or 1";
}

const char* read_background(const char* value, TerminalSettings& settings) {
  return parse_background(value, settings.background) ? nullptr : "black or terminal";
}

// These words must stay in step with the phrases above and with what the parsers take: the shared
// options test passes each one to its setting's reader and expects nullptr.
constexpr const char* kEncodings[] = {"utf-8", "sjis"};
constexpr const char* kGlyphs[] = {"katakana", "plain"};
constexpr const char* kBackgrounds[] = {"black", "terminal"};

}  // namespace

// Rows stand in the order of EndingIndex, so kVersionOption (1) finds 'V'. The extern declaration
// in the header gives this constexpr array external linkage; without it the name would be local to
// this file.
constexpr EndingOption kEndingOptions[kEndingOptionCount] = {
    {'h', "help", "show this help and end"},
    {'V', "version", "show the version and end"},
};

// Rows must follow SettingIndex, since the table is indexed by it, and the fields in a row must
// follow their order in Option. A field left out keeps its default, as the choices do for pace and
// size.
constexpr Option kSettings[kSettingCount] = {
    {.name = "pace",
     .value_name = "N",
     .help = "the pace: 1 as on the original machine (default),\n"
             "2 twice as slow, 0.5 twice as fast, 0 unpaced",
     .read = read_pace,
     .variable = "KV_PACE",
     .expected = "a number from 0 to 1000 (1 is the normal pace, 0 no pacing)",
     .kind = ValueKind::number},
    {.name = "encoding",
     .value_name = "ENC",
     .help = "utf-8 or sjis: how Japanese text reaches the\n"
             "terminal (default: the locale's codeset, any\n"
             "other through iconv, ASCII under LANG=C)",
     .read = read_encoding,
     .variable = "KV_ENCODING",
     .kind = ValueKind::choice,
     .choices = kEncodings},
    {.name = "glyphs",
     .value_name = "GLYPHS",
     .help = "katakana, or plain for stand-ins that every Linux\n"
             "console font holds (default: plain when TERM is\n"
             "linux or linux-*, else katakana); a codeset\n"
             "without them takes the stand-ins it holds",
     .read = read_glyphs,
     .variable = "KV_GLYPHS",
     .kind = ValueKind::choice,
     .choices = kGlyphs},
    {.name = "size",
     .value_name = "COLSxROWS",
     .help = "draw on a screen of that size, such as 80x24, at\n"
             "most 999x999 (default: the terminal's size)",
     .read = read_size,
     .variable = "KV_SIZE",
     .expected = "COLSxROWS such as 80x24, at most 999x999",
     .kind = ValueKind::size},
    {.name = "keep-screen",
     .value_name = nullptr,
     .help = "leave the last frame on the screen when it ends,\n"
             "by a key or a signal (default: a clean screen)",
     .read = read_keep_screen,
     .variable = "KV_KEEP_SCREEN"},
    {.name = "background",
     .value_name = "BG",
     .help = "the background to draw on: black (default), or\n"
             "terminal for the terminal's own",
     .read = read_background,
     .variable = "KV_BACKGROUND",
     .kind = ValueKind::choice,
     .choices = kBackgrounds},
};
// An enumerator added without its row leaves the last element unnamed, which stops the build here.
// Two rows in the wrong order would still pass.
static_assert(kSettings[kSettingCount - 1].name != nullptr, "a setting for each index");
static_assert(kSettingCount <= kMostGivenSettings);

}  // namespace kv
