#include "toolkit/terminal/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef KV_VERSION
#define KV_VERSION "unknown"
#endif

namespace kv {
namespace {

constexpr int kExitUsage = 2;

void print_help(const ProgramInfo& program) {
  std::printf("Usage: %s [OPTION]...\n%s\n\n%s", program.name, program.summary, program.details);
  std::printf("\nOptions:\n");
  std::printf("  -h, --help               show this help and end\n");
  std::printf("  -V, --version            show the version and end\n");
  for (int i = 0; i < program.option_count; ++i) {
    const ProgramOption& option = program.options[i];
    char left[64];
    std::snprintf(left, sizeof left, "--%s%s%s", option.name, option.value_name ? " " : "",
                  option.value_name ? option.value_name : "");
    std::printf("      %-21s%s\n", left, option.help);
  }
  std::printf("      --pace=N             the pace: 1 as on the original machine (default),\n"
              "                           2 twice as slow, 0.5 twice as fast, 0 unpaced\n");
  std::printf("      --encoding=ENC       utf-8 or sjis: how Japanese text reaches the\n"
              "                           terminal (default: from the locale)\n");
  std::printf("      --size=COLSxROWS     draw on a screen of that size, such as 80x24\n"
              "                           (default: the terminal's size)\n");
  std::printf("      --keep-screen        leave the last frame on the screen at the key\n"
              "                           (default: a clean screen)\n");
  std::printf("      --background=BG      black (default) or terminal: the terminal's own\n");
  std::printf("\nEnvironment:\n"
              "  KV_PACE, KV_ENCODING, KV_SIZE, KV_KEEP_SCREEN=1, KV_BACKGROUND\n"
              "                           the same settings; an option wins\n");
}

int bad_option(const ProgramInfo& program, const char* word, const char* problem) {
  std::fprintf(stderr, "%s: %s '%s'; see '%s --help'\n", program.name, problem, word,
               program.name);
  return kExitUsage;
}

// "--name=value" or "--name" followed by the value as the next word.
// Returns the value, or nullptr when the word is not this option.
const char* value_of(const char* word, const char* name, int& i, int argc, char** argv,
                     bool& missing) {
  std::size_t length = std::strlen(name);
  if (std::strncmp(word + 2, name, length) != 0) return nullptr;
  const char* rest = word + 2 + length;
  if (*rest == '=') return rest + 1;
  if (*rest != '\0') return nullptr;
  if (i + 1 >= argc) {
    missing = true;
    return nullptr;
  }
  return argv[++i];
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

const char* suite_version() { return KV_VERSION; }

CommandLine read_command_line(int argc, char** argv, const ProgramInfo& program) {
  CommandLine line;
  line.settings = settings_from_environment();
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (std::strcmp(word, "--") == 0) break;  // the rest are words
    if (word[0] != '-' || word[1] == '\0') continue;  // a word, not an option
    if (std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0) {
      print_help(program);
      line.exit_status = 0;
      return line;
    }
    if (std::strcmp(word, "-V") == 0 || std::strcmp(word, "--version") == 0) {
      std::printf("%s (KV screen suite) %s\n", program.name, suite_version());
      line.exit_status = 0;
      return line;
    }
    if (word[1] != '-') {
      line.exit_status = bad_option(program, word, "unknown option");
      return line;
    }
    bool missing = false;
    const char* value = nullptr;
    if ((value = value_of(word, "pace", i, argc, argv, missing)) != nullptr) {
      if (!parse_pace(value, line.settings.pace)) {
        line.exit_status = bad_option(program, value, "--pace wants a number from 0 to 1000, not");
        return line;
      }
      note_given(line, "KV_PACE", value);
      continue;
    }
    if ((value = value_of(word, "encoding", i, argc, argv, missing)) != nullptr) {
      if (!parse_encoding(value, line.settings.encoding)) {
        line.exit_status = bad_option(program, value, "--encoding wants utf-8 or sjis, not");
        return line;
      }
      note_given(line, "KV_ENCODING", value);
      continue;
    }
    if ((value = value_of(word, "size", i, argc, argv, missing)) != nullptr) {
      if (!parse_size(value, line.settings.size)) {
        line.exit_status = bad_option(program, value, "--size wants COLSxROWS such as 80x24, not");
        return line;
      }
      note_given(line, "KV_SIZE", value);
      continue;
    }
    if (std::strcmp(word, "--keep-screen") == 0) {
      line.settings.keep_screen = true;
      note_given(line, "KV_KEEP_SCREEN", "1");
      continue;
    }
    if ((value = value_of(word, "background", i, argc, argv, missing)) != nullptr) {
      if (!parse_background(value, line.settings.background)) {
        line.exit_status = bad_option(program, value, "--background wants black or terminal, not");
        return line;
      }
      note_given(line, "KV_BACKGROUND", value);
      continue;
    }
    bool known = false;
    for (int k = 0; k < program.option_count && k < kMostProgramOptions && !missing; ++k) {
      const ProgramOption& option = program.options[k];
      if (option.value_name == nullptr) {
        if (std::strcmp(word + 2, option.name) != 0) continue;
        value = "";
      } else if ((value = value_of(word, option.name, i, argc, argv, missing)) == nullptr) {
        continue;
      }
      line.values[k] = value;
      known = true;
      break;
    }
    if (missing) {
      line.exit_status = bad_option(program, word, "a value is missing after");
      return line;
    }
    if (!known) {
      line.exit_status = bad_option(program, word, "unknown option");
      return line;
    }
  }
  return line;
}

}  // namespace kv
