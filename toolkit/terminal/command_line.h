// The command line every program of the suite shares: -h/--help,
// -V/--version and the settings --pace, --encoding and --size, which win
// over KV_PACE, KV_ENCODING and KV_SIZE, plus the options of one program
// (the launcher's). Words that are not options are ignored.
#pragma once

#include "toolkit/terminal/settings.h"

namespace kv {

// An option of one program only, such as the launcher's --check.
struct ProgramOption {
  const char* name;        // "check", given as --check
  const char* value_name;  // "N" when it takes a value (--run N or --run=N); nullptr when not
  const char* help;        // its line in --help
};

// What --help tells of a program.
struct ProgramInfo {
  const char* name;     // "spiral"
  const char* summary;  // one line: what it does
  const char* details;  // the paragraph after it, lines ending in "\n"
  const ProgramOption* options = nullptr;  // its own options
  int option_count = 0;
};

// The most options of one program.
constexpr int kMostProgramOptions = 8;

// A shared setting given as an option, as the environment spells it, such
// as KV_PACE and "0.5".
struct GivenSetting {
  const char* variable = nullptr;
  const char* value = nullptr;
};
constexpr int kMostGivenSettings = 8;

struct CommandLine {
  const char* name = nullptr;  // the name it was started under, for every message
  TerminalSettings settings;   // the environment's, with the options over it
  // 0, 1 or 2: end at once (help or version shown, or could not be written,
  // or a bad option reported)
  int exit_status = -1;
  // For each program option, in the order of ProgramInfo::options: its
  // value when it was given ("" for one without a value), else nullptr.
  // Given twice, the last one counts.
  const char* values[kMostProgramOptions] = {};
  // The shared settings given as options, each once, the last one given.
  GivenSetting given[kMostGivenSettings];
  int given_count = 0;
};

// Reads the command line. --help and --version print on standard output
// and give exit status 0, or 1 with a line on standard error when that
// output cannot be written; an unknown option or a bad value prints one
// line on standard error that names it and points at --help, and gives 2.
// Help, usage and messages name the program as it was started.
CommandLine read_command_line(int argc, char** argv, const ProgramInfo& program);

// Puts each shared setting given as an option into the environment, over
// what it held, so that the programs a program runs get them too.
void export_given_settings(const CommandLine& line);

// The last component of argv[0] ("kv-spiral" for "/usr/local/bin/kv-spiral"),
// or `fallback` when there is none.
const char* name_started_under(const char* argv0, const char* fallback);

// The version of the suite, from the build.
const char* suite_version();

}  // namespace kv
