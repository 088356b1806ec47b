#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "launcher/launcher.h"
#include "launcher/own_table.h"
#include "launcher/posix_system.h"
#include "toolkit/program/command_line.h"
#include "toolkit/host/message_terminal.h"

namespace {

const char* read_line_number(const char* value, kv::TerminalSettings&) {
  std::uint64_t line = 0;
  return kv::launcher::parse_line_number(value, line) ? nullptr : "a line number";
}

const char* read_cycle(const char* value, kv::TerminalSettings&) {
  static_assert(kv::launcher::kMostCycleSeconds == 86400, "the text below names the limit");
  unsigned seconds = 0;
  return kv::launcher::parse_cycle_seconds(value, seconds) ? nullptr
                                                           : "a number of seconds from 0 to 86400";
}

const char* read_table(const char* value, kv::TerminalSettings&) {
  return *value != '\0' ? nullptr : "a file name";
}

// The launcher's own options; the first three are the requests, in the
// order of kRequests. The exclusive ones, the requests and --cycle, are
// what one start of the launcher does: at most one of them can be given.
enum OptionIndex { kCheck, kList, kRun, kTable, kCycle, kOptionCount };
constexpr kv::Option kOptions[] = {
    {"check", nullptr,
     "report the table's faults and warnings and what\n"
     "a start would do with it, and end",
     nullptr, nullptr, nullptr, true},
    {"list", nullptr, "show the lines it picks from, numbered, and end", nullptr, nullptr, nullptr,
     true},
    {"run", "N",
     "run line N of the table, not one at random, and\n"
     "end with the line's status",
     read_line_number, nullptr, nullptr, true},
    {"table", "FILE",
     "read FILE, not your own table or the one beside\n"
     "this program",
     read_table, "KV_TABLE"},
    {"cycle", "SECONDS", "run another line every SECONDS, until a key\n(0: no cycle)", read_cycle,
     "KV_CYCLE", nullptr, true},
};
static_assert(sizeof kOptions / sizeof kOptions[0] == kOptionCount);
constexpr kv::launcher::Request kRequests[] = {
    kv::launcher::Request::check, kv::launcher::Request::list, kv::launcher::Request::run_line};

constexpr kv::ProgramInfo kInfo = {
    "launcher",
    "Run one line of a table of commands, KV_SHUT.TBL, at random.",
    "The table is the one --table or KV_TABLE names, else\n"
    KV_OWN_TABLE_WORDS
    ",\nelse KV_SHUT.TBL beside this program.\n"
    "Each line is a command, run with /bin/sh -c and this program's directory\n"
    "first in PATH, so that a line such as \"spiral\" starts the display program\n"
    "installed beside it; the settings below given as options are passed on to\n"
    "it in the environment. A missing, empty or faulty table is reported in\n"
    "Japanese, with English under it unless the locale's language is Japanese\n"
    "(in English alone with plain glyphs, the Linux console's default, or a\n"
    "codeset without Japanese), and a key ends the launcher; --check tells\n"
    "every fault in English. A table that is not yours or root's, or that\n"
    "others can change (by its own or a directory's write bits), is reported\n"
    "so and never run.\n"
    "KV_TABLE=FILE and KV_CYCLE=SECONDS in the environment do as --table and\n"
    "--cycle do.\n",
    kOptions,
    kOptionCount,
};

}  // namespace

int main(int argc, char** argv) {
  kv::CommandLine line = kv::read_command_line(argc, argv, kInfo);
  if (line.exit_status >= 0) return line.exit_status;
  kv::launcher::Options options;
  options.name = line.name;

  // At most one of the exclusive options. --cycle=0 asks for no cycle, so
  // it goes with any of them.
  int request = -1;
  for (int k = 0; k < kOptionCount; ++k) {
    if (!kOptions[k].exclusive || line.values[k] == nullptr) continue;
    unsigned seconds = 0;
    if (k == kCycle && kv::launcher::parse_cycle_seconds(line.values[k], seconds) && seconds == 0) {
      continue;
    }
    if (request >= 0) {
      char problem[96];
      std::snprintf(problem, sizeof problem, "--%s and --%s cannot be used together",
                    kOptions[request].name, kOptions[k].name);
      return kv::usage_error(line, problem);
    }
    request = k;
    if (k != kCycle) options.request = kRequests[k];
  }
  // The values were checked as the command line was read; KV_CYCLE is
  // looked at only for a start.
  if (line.values[kRun] != nullptr) kv::launcher::parse_line_number(line.values[kRun], options.line);
  if (request < 0 || request == kCycle) {
    if (const char* cycle = kv::program_value(line, kInfo, kCycle); cycle != nullptr) {
      kv::launcher::parse_cycle_seconds(cycle, options.cycle);
    }
  }
  if (const char* table = kv::program_value(line, kInfo, kTable); table != nullptr) {
    options.table = table;
  }

  kv::export_given_settings(line);
  kv::MessageTerminal terminal(kv::TerminalSession::the(), line.settings);
  kv::Services io(terminal);
  kv::launcher::PosixSystem system(
      terminal, {.name = line.name, .program_name = argc > 0 ? argv[0] : nullptr});
  static kv::launcher::State state{};
  return kv::launcher::run(io, system, state, options);
}
