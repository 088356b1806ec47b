/*
 * Turns the words of a command line into a CommandLine: the settings, the values of the program's
 * own options and, where the program must end at once, an exit status. Options are parsed into a
 * scratch TerminalSettings with a flag for each one given; after the last word the environment is
 * read and the flagged options are laid over it. Help, version and any bad option return before
 * that, so the environment is not consulted for them. The text of each shared option is also kept
 * under its variable's name, so that export_given_settings can put it into the environment.
 */
#include "toolkit/terminal/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/terminal/version.h"

namespace kv {
namespace {

constexpr int kExitUsage = 2;
constexpr int kExitWriteError = 1;

// The program's details are printed with no newline added, so they need to end in one of their own
// for an empty line to stand before "Options:".
void print_help(const char* name, const ProgramInfo& program) {
  std::printf("Usage: %s [OPTION]...\n%s\n\n%s", name, program.summary, program.details);
  std::printf("\nOptions:\n");
  std::printf("  -h, --help               show this help and end\n");
  std::printf("  -V, --version            show the version and end\n");
  for (int i = 0; i < program.option_count; ++i) {
    const ProgramOption& option = program.options[i];
    char left[64];
    std::snprintf(left, sizeof left, "--%s%s%s", option.name, option.value_name ? " " : "",
                  option.value_name ? option.value_name : "");
    // Six spaces and a field of 21 put the help at column 27, in line with the fixed entries.
    // Further lines of an option's help must bring their own 27 spaces, and a left part of 21
    // characters or more touches the help.
    std::printf("      %-21s%s\n", left, option.help);
  }
  std::printf("      --pace=N             the pace: 1 as on the original machine (default),\n"
              "                           2 twice as slow, 0.5 twice as fast, 0 unpaced\n");
  std::printf("      --encoding=ENC       utf-8 or sjis: how Japanese text reaches the\n"
              "                           terminal (default: from the locale)\n");
  std::printf("      --size=COLSxROWS     draw on a screen of that size, such as 80x24, at\n"
              "                           most 999x999 (default: the terminal's size)\n");
  std::printf("      --keep-screen        leave the last frame on the screen at the key\n"
              "                           (default: a clean screen)\n");
  std::printf("      --background=BG      the background to draw on: black (default), or\n"
              "                           terminal for the terminal's own\n");
  std::printf("\nEnvironment:\n"
              "  KV_PACE, KV_ENCODING, KV_SIZE, KV_KEEP_SCREEN=1, KV_BACKGROUND\n"
              "                           the same settings; an option wins\n");
}

// Help or version on standard output, which must reach it: a full disk or
// a closed output is an error, as for any program whose output is lost.
int finish_output(const char* name) {
  // printf may only have filled the buffer, so the flush is what shows whether the text could be
  // written; ferror also catches a failure in an earlier write.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  int error = errno;
  std::fprintf(stderr, "%s: write error: %s\n", name, std::strerror(error));
  return kExitWriteError;
}

// The quoted word comes right after the problem, so each problem is worded to lead into it:
// "--encoding wants utf-8 or sjis, not 'x'".
int bad_option(const char* name, const char* word, const char* problem) {
  std::fprintf(stderr, "%s: %s '%s'; see '%s --help'\n", name, problem, word, name);
  return kExitUsage;
}

// "--name=value" or "--name" followed by the value as the next word.
// Returns the value, or nullptr when the word is not this option.
const char* value_of(const char* word, const char* name, int& i, int argc, char** argv,
                     bool& missing) {
  // The caller has made sure that the word starts with "--", which the + 2 steps over. For "size",
  // the word "--size=80x24" gives "80x24", while "--sizes" is turned down because an 's' follows
  // the name.
  std::size_t length = std::strlen(name);
  if (std::strncmp(word + 2, name, length) != 0) return nullptr;
  const char* rest = word + 2 + length;
  if (*rest == '=') return rest + 1;
  if (*rest != '\0') return nullptr;
  // A name that matches but has no word after it also returns nullptr, so missing is what tells it
  // from a word that is another option.
  if (i + 1 >= argc) {
    missing = true;
    return nullptr;
  }
  // Moves the caller's index on, so the value is not read again as an option. The next word is
  // taken whatever it looks like, even with a leading dash.
  return argv[++i];
}

// Notes a shared setting given as an option, once per variable.
void note_given(CommandLine& line, const char* variable, const char* value) {
  // A variable noted before has its slot reused, so after "--pace=1 --pace=2" there is one entry,
  // with "2", in agreement with the parsed setting.
  int i = 0;
  while (i < line.given_count && std::strcmp(line.given[i].variable, variable) != 0) ++i;
  if (i == kMostGivenSettings) return;
  if (i == line.given_count) ++line.given_count;
  line.given[i] = {variable, value};
}

}  // namespace

void export_given_settings(const CommandLine& line) {
  // The last argument makes setenv replace a value already there, so an option wins over its
  // variable for whoever reads the environment afterwards.
  for (int i = 0; i < line.given_count; ++i) setenv(line.given[i].variable, line.given[i].value, 1);
}

const char* suite_version() { return kSuiteVersion; }

// Keeps what follows the last slash: "/usr/bin/demo" gives "demo". A null argv0, or one that is
// empty or ends in a slash, gives the fallback.
const char* name_started_under(const char* argv0, const char* fallback) {
  if (argv0 == nullptr) return fallback;
  const char* slash = std::strrchr(argv0, '/');
  const char* name = slash != nullptr ? slash + 1 : argv0;
  return *name != '\0' ? name : fallback;
}

CommandLine read_command_line(int argc, char** argv, const ProgramInfo& program) {
  CommandLine line;
  line.name = name_started_under(argc > 0 ? argv[0] : nullptr, program.name);
  const char* name = line.name;
  // The options first, so that the environment is read (and warned about)
  // only for the settings they leave open.
  TerminalSettings options;
  SettingsGiven given;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (std::strcmp(word, "--") == 0) break;  // the rest are words
    if (word[0] != '-' || word[1] == '\0') continue;  // a word, not an option
    if (std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0) {
      print_help(name, program);
      line.exit_status = finish_output(name);
      return line;
    }
    if (std::strcmp(word, "-V") == 0 || std::strcmp(word, "--version") == 0) {
      std::printf("%s (KV screen suite) %s\n", name, suite_version());
      line.exit_status = finish_output(name);
      return line;
    }
    // Only -h and -V exist in the short form, each as a word of its own; "-hV" ends here as
    // unknown.
    if (word[1] != '-') {
      line.exit_status = bad_option(name, word, "unknown option");
      return line;
    }
    bool missing = false;
    const char* value = nullptr;
    if ((value = value_of(word, "pace", i, argc, argv, missing)) != nullptr) {
      if (!parse_pace(value, options.pace)) {
        line.exit_status = bad_option(name, value, "--pace wants a number from 0 to 1000, not");
        return line;
      }
      given.pace = true;
      note_given(line, "KV_PACE", value);
      continue;
    }
    if ((value = value_of(word, "encoding", i, argc, argv, missing)) != nullptr) {
      if (!parse_encoding(value, options.encoding)) {
        line.exit_status = bad_option(name, value, "--encoding wants utf-8 or sjis, not");
        return line;
      }
      given.encoding = true;
      note_given(line, "KV_ENCODING", value);
      continue;
    }
    if ((value = value_of(word, "size", i, argc, argv, missing)) != nullptr) {
      if (!parse_size(value, options.size)) {
        const char* problem = size_beyond_limit(value)
                                  ? "--size wants at most 999 columns and 999 rows, not"
                                  : "--size wants COLSxROWS such as 80x24, not";
        line.exit_status = bad_option(name, value, problem);
        return line;
      }
      given.size = true;
      note_given(line, "KV_SIZE", value);
      continue;
    }
    // Compared as a whole word, since the switch takes no value: "--keep-screen=1" does not match
    // here. The "1" noted below is the form its variable takes.
    if (std::strcmp(word, "--keep-screen") == 0) {
      options.keep_screen = true;
      given.keep_screen = true;
      note_given(line, "KV_KEEP_SCREEN", "1");
      continue;
    }
    if ((value = value_of(word, "background", i, argc, argv, missing)) != nullptr) {
      if (!parse_background(value, options.background)) {
        line.exit_status = bad_option(name, value, "--background wants black or terminal, not");
        return line;
      }
      given.background = true;
      note_given(line, "KV_BACKGROUND", value);
      continue;
    }
    bool known = false;
    // The program's own options come after the shared ones, so one with the same name as a shared
    // option would not be reached. The loop is skipped when a shared option lacked its value, and
    // the error follows below.
    for (int k = 0; k < program.option_count && k < kMostProgramOptions && !missing; ++k) {
      const ProgramOption& option = program.options[k];
      if (option.value_name == nullptr) {
        if (std::strcmp(word + 2, option.name) != 0) continue;
        value = "";
      } else if ((value = value_of(word, option.name, i, argc, argv, missing)) == nullptr) {
        continue;
      }
      // The value sits at the index its option has in program.options; a repeated option
      // overwrites the earlier value.
      line.values[k] = value;
      known = true;
      break;
    }
    if (missing) {
      line.exit_status = bad_option(name, word, "a value is missing after");
      return line;
    }
    if (!known) {
      line.exit_status = bad_option(name, word, "unknown option");
      return line;
    }
  }
  // With KV_SIZE set and --size=100x30 given, given.size is true and the lines below put 100x30 in
  // place; a setting without its flag stays as this call returned it.
  line.settings = settings_from_environment(name, given);
  if (given.pace) line.settings.pace = options.pace;
  if (given.encoding) line.settings.encoding = options.encoding;
  if (given.size) line.settings.size = options.size;
  if (given.keep_screen) line.settings.keep_screen = options.keep_screen;
  if (given.background) line.settings.background = options.background;
  return line;
}

}  // namespace kv
