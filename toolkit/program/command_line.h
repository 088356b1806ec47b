// The command line every program of the suite shares, read from one table
// of options: those every program takes (shared_options.h), plus a
// program's own. The same table reads the values, words the messages
// about them and writes --help. Words that are not options are ignored.
#pragma once

#include <span>

#include "toolkit/host/settings.h"

namespace kv {

// Reads an option's value: nullptr when it can be used, else what the
// option wants, for the message ("a line number"). A shared setting is
// read into `settings`; a program's own option is only checked, its text
// being kept in CommandLine::values.
using ReadValue = const char* (*)(const char* value, TerminalSettings& settings);

// What an option's value is, for what completes and documents it: a
// shell completes a file's name as a file and offers a choice's values.
enum class ValueKind {
  text,    // any word
  number,  // a number ("0.5", "3")
  size,    // COLSxROWS
  file,    // a file's name
  choice,  // one of Option::choices
};

// One option: how it is spelled, the value it takes and how that is
// read, the environment variable that gives the same setting, and its
// line in --help.
struct Option {
  const char* name;        // "run", given as --run
  const char* value_name;  // "N" when it takes a value (--run N or --run=N); nullptr for a switch
  const char* help;        // its line in --help; a "\n" in it starts another, indented
  ReadValue read = nullptr;        // nullptr: any value
  // A switch's variable holds "0" or "1"; on the command line the switch
  // is read as "1".
  const char* variable = nullptr;  // "KV_PACE", or nullptr when there is none
  // What the variable must hold, for its warning; nullptr: what `read` says.
  const char* expected = nullptr;
  // One of the options that exclude each other: the program takes at
  // most one of them, and --help says which they are.
  bool exclusive = false;
  // What its value is (not looked at for a switch), and for a choice the
  // values `read` takes, in the order they are offered.
  ValueKind kind = ValueKind::text;
  std::span<const char* const> choices = {};
};

// What --help tells of a program.
struct ProgramInfo {
  const char* name;     // the program's name, as --help shows it
  const char* summary;  // one line: what it does
  const char* details;  // the paragraph after it, lines ending in "\n"
  const Option* options = nullptr;  // its own options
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
// Values are checked in the order given, so the first fault is the one
// told. Help, usage and messages name the program as it was started.
CommandLine read_command_line(int argc, char** argv, const ProgramInfo& program);

// The value of program option `index`: as given on the command line, else
// its variable's when that is set, not empty and usable (a value it cannot
// use is reported once on standard error and ignored), else nullptr.
const char* program_value(const CommandLine& line, const ProgramInfo& program, int index);

// Reports a fault of the command line that the table cannot see (two
// options that exclude each other, say) as read_command_line reports a
// bad option: one line on standard error naming the program and pointing
// at --help. Returns the exit status for it, 2.
int usage_error(const CommandLine& line, const char* problem);

// Puts each shared setting given as an option into the environment, over
// what it held, so that the programs a program runs get them too.
void export_given_settings(const CommandLine& line);

// The last component of argv[0] ("kv-name" for "/usr/local/bin/kv-name"),
// or `fallback` when there is none.
const char* name_started_under(const char* argv0, const char* fallback);

// The version of the suite, from the build.
const char* suite_version();

}  // namespace kv
