// The options every program of the suite takes, in the order of --help:
// -h/--help and -V/--version, which end it at once, and the settings
// --pace, --encoding, --glyphs, --size, --keep-screen and --background,
// which win over their variables KV_PACE and the rest. The command line
// reads them, and the build writes the completions and the manual pages'
// lines of options from them.
#pragma once

#include "toolkit/program/command_line.h"

namespace kv {

// An option that shows something and ends the program at once.
struct EndingOption {
  char short_name;   // 'h', given as -h
  const char* name;  // "help", given as --help
  const char* help;  // its line in --help
};

enum EndingIndex { kHelpOption, kVersionOption, kEndingOptionCount };
extern const EndingOption kEndingOptions[kEndingOptionCount];

enum SettingIndex {
  kPaceSetting,
  kEncodingSetting,
  kGlyphsSetting,
  kSizeSetting,
  kKeepScreenSetting,
  kBackgroundSetting,
  kSettingCount
};
extern const Option kSettings[kSettingCount];

}  // namespace kv
