#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "launcher/launcher.h"
#include "launcher/posix_system.h"
#include "toolkit/terminal/command_line.h"
#include "toolkit/terminal/posix_terminal.h"

namespace {

// The launcher's own options; the first three are the requests, in the
// order of kRequests.
enum OptionIndex { kCheck, kList, kRun, kTable, kCycle, kOptionCount };
constexpr kv::ProgramOption kOptions[] = {
    {"check", nullptr, "report the table's faults and warnings, and end"},
    {"list", nullptr, "show the lines it picks from, numbered, and end"},
    {"run", "N", "run line N of the table instead of one at random"},
    {"table", "FILE", "read FILE instead of the table beside this program"},
    {"cycle", "SECONDS", "run another line every SECONDS, until a key"},
};
static_assert(sizeof kOptions / sizeof kOptions[0] == kOptionCount);
constexpr kv::launcher::Request kRequests[] = {
    kv::launcher::Request::check, kv::launcher::Request::list, kv::launcher::Request::run_line};

constexpr kv::ProgramInfo kInfo = {
    "launcher",
    "Run one line of KV_SHUT.TBL, the table beside this program, at random.",
    "Each line is a command, run with /bin/sh -c and this program's directory\n"
    "first in PATH, so that a line such as \"spiral\" starts the display program\n"
    "installed beside it; the settings below given as options are passed on to\n"
    "it in the environment. A missing, empty or faulty table is reported in\n"
    "Japanese and a key ends the launcher; --check tells every fault in English.\n"
    "KV_TABLE=FILE and KV_CYCLE=SECONDS in the environment do as --table and\n"
    "--cycle do.\n",
    kOptions,
    kOptionCount,
};

int usage_error(const char* name, const char* problem) {
  std::fprintf(stderr, "%s: %s; see '%s --help'\n", name, problem, name);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kv::CommandLine line = kv::read_command_line(argc, argv, kInfo);
  if (line.exit_status >= 0) return line.exit_status;
  kv::launcher::Options options;
  options.name = line.name;

  // At most one request, and --cycle only for a start.
  int request = -1;
  for (int k : {kCheck, kList, kRun, kCycle}) {
    if (line.values[k] == nullptr) continue;
    if (request >= 0) {
      char problem[96];
      std::snprintf(problem, sizeof problem, "--%s and --%s cannot be used together",
                    kOptions[request].name, kOptions[k].name);
      return usage_error(options.name, problem);
    }
    request = k;
    if (k != kCycle) options.request = kRequests[k];
  }
  if (line.values[kRun] != nullptr &&
      !kv::launcher::parse_line_number(line.values[kRun], options.line)) {
    char problem[96];
    std::snprintf(problem, sizeof problem, "--run wants a line number, not '%.40s'",
                  line.values[kRun]);
    return usage_error(options.name, problem);
  }
  if (const char* text = line.values[kCycle]; text != nullptr) {
    if (!kv::launcher::parse_cycle_seconds(text, options.cycle)) {
      char problem[128];
      std::snprintf(problem, sizeof problem, "--cycle wants a number of seconds from 0 to %u, not '%.40s'",
                    kv::launcher::kMostCycleSeconds, text);
      return usage_error(options.name, problem);
    }
  } else if (const char* value = std::getenv("KV_CYCLE"); value != nullptr && request < 0) {
    if (!kv::launcher::parse_cycle_seconds(value, options.cycle)) {
      std::fprintf(stderr, "%s: ignoring KV_CYCLE=\"%s\": expected a number of seconds from 0 to %u\n",
                   options.name, value, kv::launcher::kMostCycleSeconds);
    }
  }
  if (line.values[kTable] != nullptr) {
    if (*line.values[kTable] == '\0') return usage_error(options.name, "--table wants a file name");
    options.table = line.values[kTable];
  } else if (const char* table = std::getenv("KV_TABLE"); table != nullptr && *table != '\0') {
    options.table = table;
  }

  kv::export_given_settings(line);
  kv::PosixTerminal terminal(kv::TerminalRole::launcher, line.settings);
  kv::Services io(terminal);
  kv::launcher::PosixSystem system(terminal, {.program_name = argc > 0 ? argv[0] : nullptr});
  static kv::launcher::State state{};
  return kv::launcher::run(io, system, state, options);
}
