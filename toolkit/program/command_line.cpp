// The shared command line: reading options, their messages and --help.
#include "toolkit/program/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/text/quote.h"
#include "toolkit/program/shared_options.h"
#include "toolkit/program/version.h"
#include "toolkit/posix/warnings.h"

namespace kv {
namespace {

constexpr int kExitUsage = 2;
constexpr int kExitWriteError = 1;

// Help lines start their text in this column; an option's help that goes
// on over several lines starts each there.
constexpr int kHelpColumn = 27;

// One option's lines of --help: its spelling, then its help. A shared
// setting is shown with its value joined by "=", a program's own option
// with its value as the next word; both forms are read.
void print_option(const Option& option, char joiner) {
  char left[64];
  std::snprintf(left, sizeof left, "--%s%c%s", option.name, option.value_name ? joiner : '\0',
                option.value_name ? option.value_name : "");
  std::printf("      %-*s", kHelpColumn - 6, left);
  for (const char* line = option.help;;) {
    const char* end = std::strchr(line, '\n');
    if (end == nullptr) {
      std::printf("%s\n", line);
      break;
    }
    std::printf("%.*s\n%*s", static_cast<int>(end - line), line, kHelpColumn, "");
    line = end + 1;
  }
}

// "Only one of --a, --b and --c can be given.", for the options that
// exclude each other, when there are any.
void print_exclusive(const ProgramInfo& program) {
  int count = 0;
  for (int i = 0; i < program.option_count; ++i) count += program.options[i].exclusive ? 1 : 0;
  if (count < 2) return;
  std::printf("\nOnly one of");
  for (int i = 0, told = 0; i < program.option_count; ++i) {
    if (!program.options[i].exclusive) continue;
    ++told;
    std::printf("%s--%s", told == 1 ? " " : told == count ? " and " : ", ", program.options[i].name);
  }
  std::printf(" can be given.\n");
}

void print_help(const char* name, const ProgramInfo& program) {
  std::printf("Usage: %s [OPTION]...\n%s\n\n%s", name, program.summary, program.details);
  std::printf("\nOptions:\n");
  for (const EndingOption& option : kEndingOptions) {
    char left[32];
    std::snprintf(left, sizeof left, "--%s", option.name);
    std::printf("  -%c, %-*s%s\n", option.short_name, kHelpColumn - 6, left, option.help);
  }
  for (int i = 0; i < program.option_count; ++i) print_option(program.options[i], ' ');
  for (const Option& option : kSettings) print_option(option, '=');
  print_exclusive(program);
  std::printf("\nEnvironment:\n ");
  for (const Option& option : kSettings) {
    std::printf(" %s%s%s", option.variable, option.value_name ? "" : "=1",
                &option == &kSettings[kSettingCount - 1] ? "\n" : ",");
  }
  std::printf("%*sthe same settings; an option wins\n", kHelpColumn, "");
  std::printf(
      "\nTerminals (see kv-screen-suite(7)):\n"
      "  GNU screen without bce: the clears are filled in black; foot: the sound\n"
      "  mark is drawn where foot cannot join it (inside tmux or screen on foot,\n"
      "  set grapheme-shaping=no); TERM=dumb: the display programs refuse to\n"
      "  start, the launcher writes plain text.\n");
}

// Help or version on standard output, which must reach it: a full disk or
// a closed output is an error, as for any program whose output is lost.
int finish_output(const char* name) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  int error = errno;
  std::fprintf(stderr, "%s: write error: %s\n", name, std::strerror(error));
  return kExitWriteError;
}

// A word or value for a message, between `mark`s ('fast'), or as $'...'
// with escapes when it holds bytes that would act on the terminal. One too
// long is cut between two characters, its quote closed and "..." after it,
// leaving room in a message line for what the message says after it.
struct Quoted {
  char text[512];
  Quoted(const char* value, char mark) {
    std::size_t length = std::strlen(value);
    if (acts_on_terminal(value, length)) {
      quote_text(value, length, Quoting::terminal, text, sizeof text);
      return;
    }
    constexpr std::size_t kMarksAndCut = 2 + 3 + 1;  // the marks, "..." and the zero byte
    if (length + 3 <= sizeof text) {
      std::snprintf(text, sizeof text, "%c%s%c", mark, value, mark);
      return;
    }
    int kept = static_cast<int>(whole_characters_within(value, length, sizeof text - kMarksAndCut));
    std::snprintf(text, sizeof text, "%c%.*s%c...", mark, kept, value, mark);
  }
};

int bad_option(const char* name, const char* problem, const char* word) {
  std::fprintf(stderr, "%s: %s %s; see '%s --help'\n", name, problem, Quoted(word, '\'').text,
               name);
  return kExitUsage;
}

// A value the option cannot use; an empty one is not quoted.
int bad_value(const char* name, const Option& option, const char* wants, const char* value) {
  if (*value == '\0') {
    std::fprintf(stderr, "%s: --%s wants %s; see '%s --help'\n", name, option.name, wants, name);
  } else {
    std::fprintf(stderr, "%s: --%s wants %s, not %s; see '%s --help'\n", name, option.name,
                 wants, Quoted(value, '\'').text, name);
  }
  return kExitUsage;
}

// A switch given a value, "--keep-screen=1": told as such, so that the
// user learns the switch is right and only the value is too much.
int value_to_switch(const char* name, const char* option, const char* value) {
  if (*value == '\0') {
    std::fprintf(stderr, "%s: --%s takes no value; see '%s --help'\n", name, option, name);
  } else {
    std::fprintf(stderr, "%s: --%s takes no value, not %s; see '%s --help'\n", name, option,
                 Quoted(value, '\'').text, name);
  }
  return kExitUsage;
}

// `missing`: no value after an option that takes one; `extra`: a value
// joined by "=" to a switch.
enum class Match { no, yes, missing, extra };

// Whether `word` is `option`: "--name" for a switch ("--name=value" is
// `extra`, with `value` set); "--name=value", or "--name" followed by the
// value as the next word, for an option with a value, which `value` is
// then set to.
Match match(const Option& option, const char* word, int& i, int argc, char** argv,
            const char*& value) {
  std::size_t length = std::strlen(option.name);
  if (std::strncmp(word + 2, option.name, length) != 0) return Match::no;
  const char* rest = word + 2 + length;
  if (option.value_name == nullptr) {
    value = *rest == '=' ? rest + 1 : "";
    return *rest == '\0' ? Match::yes : *rest == '=' ? Match::extra : Match::no;
  }
  if (*rest == '=') {
    value = rest + 1;
    return Match::yes;
  }
  if (*rest != '\0') return Match::no;
  if (i + 1 >= argc) return Match::missing;
  value = argv[++i];
  return Match::yes;
}

// The value `read` takes for a given option: a switch reads as "1".
const char* value_to_read(const Option& option, const char* value) {
  return option.value_name != nullptr ? value : "1";
}

// The option's variable when it is set and not empty and `read` can use
// it (reading it into `settings`); a value it cannot use is reported once
// on standard error, after the program's `name`, ignored, and taken out of
// the environment, so that a program this one runs does not report it
// again: without it, that program takes the default this one took.
const char* read_variable(const char* name, const Option& option, TerminalSettings& settings) {
  const char* value = option.variable != nullptr ? std::getenv(option.variable) : nullptr;
  if (value == nullptr || *value == '\0') return nullptr;
  if (option.read == nullptr) return value;
  const char* wants = option.read(value, settings);
  if (wants == nullptr) return value;
  warn("%s: ignoring %s=%s: expected %s", name, option.variable, Quoted(value, '"').text,
       option.expected != nullptr ? option.expected : wants);
  unsetenv(option.variable);
  return nullptr;
}

// Option k of the line: the shared settings first, then the program's own.
const Option& option_at(int k, const ProgramInfo& program) {
  return k < kSettingCount ? kSettings[k] : program.options[k - kSettingCount];
}

// Notes a shared setting given as an option, once per variable.
void note_given(CommandLine& line, const char* variable, const char* value) {
  int i = 0;
  while (i < line.given_count && std::strcmp(line.given[i].variable, variable) != 0) ++i;
  if (i == kMostGivenSettings) return;
  if (i == line.given_count) ++line.given_count;
  line.given[i] = {variable, value};
}

}  // namespace

void export_given_settings(const CommandLine& line) {
  for (int i = 0; i < line.given_count; ++i) setenv(line.given[i].variable, line.given[i].value, 1);
}

const char* suite_version() { return kSuiteVersion; }

const char* name_started_under(const char* argv0, const char* fallback) {
  if (argv0 == nullptr) return fallback;
  const char* slash = std::strrchr(argv0, '/');
  const char* name = slash != nullptr ? slash + 1 : argv0;
  return *name != '\0' ? name : fallback;
}

int usage_error(const CommandLine& line, const char* problem) {
  std::fprintf(stderr, "%s: %s; see '%s --help'\n", line.name, problem, line.name);
  return kExitUsage;
}

const char* program_value(const CommandLine& line, const ProgramInfo& program, int index) {
  if (line.values[index] != nullptr) return line.values[index];
  TerminalSettings unused;
  return read_variable(line.name, program.options[index], unused);
}

CommandLine read_command_line(int argc, char** argv, const ProgramInfo& program) {
  CommandLine line;
  line.name = name_started_under(argc > 0 ? argv[0] : nullptr, program.name);
  const char* name = line.name;
  // The options first, into the settings, so that the environment is read
  // (and warned about) only for the settings they leave open.
  bool given[kSettingCount] = {};
  const int own_count = program.option_count < kMostProgramOptions ? program.option_count
                                                                    : kMostProgramOptions;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (std::strcmp(word, "--") == 0) break;  // the rest are words
    if (word[0] != '-' || word[1] == '\0') continue;  // a word, not an option
    const EndingOption* request = nullptr;
    for (const EndingOption& r : kEndingOptions) {
      if ((word[1] == r.short_name && word[2] == '\0') ||
          (word[1] == '-' && std::strcmp(word + 2, r.name) == 0)) {
        request = &r;
      }
      std::size_t length = std::strlen(r.name);
      if (word[1] == '-' && std::strncmp(word + 2, r.name, length) == 0 && word[2 + length] == '=') {
        line.exit_status = value_to_switch(name, r.name, word + 3 + length);
        return line;
      }
    }
    if (request != nullptr) {
      if (request == &kEndingOptions[kHelpOption]) {
        print_help(name, program);
      } else {
        std::printf("%s (KV screen suite) %s\n", name, suite_version());
      }
      line.exit_status = finish_output(name);
      return line;
    }
    if (word[1] != '-') {
      line.exit_status = bad_option(name, "unknown option", word);
      return line;
    }
    // A shared setting (k < kSettingCount) or one of the program's own.
    const char* value = nullptr;
    Match found = Match::no;
    int k = 0;
    for (; k < kSettingCount + own_count; ++k) {
      found = match(option_at(k, program), word, i, argc, argv, value);
      if (found != Match::no) break;
    }
    if (found == Match::extra) {
      line.exit_status = value_to_switch(name, option_at(k, program).name, value);
      return line;
    }
    if (found == Match::missing) {
      line.exit_status = bad_option(name, "a value is missing after", word);
      return line;
    }
    if (found == Match::no) {
      line.exit_status = bad_option(name, "unknown option", word);
      return line;
    }
    const Option& option = option_at(k, program);
    const char* text = value_to_read(option, value);
    TerminalSettings own_target;
    TerminalSettings& target = k < kSettingCount ? line.settings : own_target;
    if (option.read != nullptr) {
      if (const char* wants = option.read(text, target); wants != nullptr) {
        line.exit_status = bad_value(name, option, wants, value);
        return line;
      }
    }
    if (k < kSettingCount) {
      given[k] = true;
      note_given(line, option.variable, text);
    } else {
      line.values[k - kSettingCount] = value;
    }
  }
  // The environment for the settings left open; the encoding falls back
  // on the locale's codeset, the glyphs on the terminal's type.
  TerminalSettings from_locale;
  follow_locale_codeset(from_locale);
  if (!given[kEncodingSetting]) {
    line.settings.encoding = from_locale.encoding;
    std::memcpy(line.settings.codeset, from_locale.codeset, sizeof line.settings.codeset);
  }
  line.settings.japanese_messages = japanese_locale_messages();
  if (!given[kGlyphsSetting]) line.settings.glyphs = term_glyphs(std::getenv("TERM"));
  line.settings.takes_escapes = term_takes_escapes(std::getenv("TERM"));
  for (int k = 0; k < kSettingCount; ++k) {
    if (!given[k]) read_variable(name, kSettings[k], line.settings);
  }
  return line;
}

}  // namespace kv
