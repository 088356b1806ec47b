// The launcher program: its command line read with its table of options,
// then one start of the launcher over the real system.
#include <cstdio>

#include "launcher/arguments.h"
#include "launcher/launcher.h"
#include "launcher/options.h"
#include "launcher/posix_system.h"
#include "toolkit/program/command_line.h"
#include "toolkit/host/message_terminal.h"

using kv::launcher::kCycleOption;
using kv::launcher::kOptionCount;
using kv::launcher::kOptionRequests;
using kv::launcher::kOptions;
using kv::launcher::kRunOption;
using kv::launcher::kTableOption;
constexpr const kv::ProgramInfo& kInfo = kv::launcher::kProgramInfo;

int main(int argc, char** argv) {
  kv::CommandLine line = kv::read_command_line(argc, argv, kInfo);
  if (line.exit_status >= 0) return line.exit_status;
  kv::launcher::Invocation invocation;
  invocation.name = line.name;

  // At most one of the exclusive options. --cycle=0 asks for no cycle, so
  // it goes with any of them.
  int request = -1;
  for (int k = 0; k < kOptionCount; ++k) {
    if (!kOptions[k].exclusive || line.values[k] == nullptr) continue;
    unsigned seconds = 0;
    if (k == kCycleOption && kv::launcher::parse_cycle_seconds(line.values[k], seconds) &&
        seconds == 0) {
      continue;
    }
    if (request >= 0) {
      char problem[96];
      std::snprintf(problem, sizeof problem, "--%s and --%s cannot be used together",
                    kOptions[request].name, kOptions[k].name);
      return kv::usage_error(line, problem);
    }
    request = k;
    if (k != kCycleOption) invocation.request = kOptionRequests[k];
  }
  // The values were checked as the command line was read; KV_CYCLE is
  // looked at only for a start.
  if (line.values[kRunOption] != nullptr) {
    kv::launcher::parse_line_number(line.values[kRunOption], invocation.line);
  }
  if (request < 0 || request == kCycleOption) {
    if (const char* cycle = kv::program_value(line, kInfo, kCycleOption); cycle != nullptr) {
      kv::launcher::parse_cycle_seconds(cycle, invocation.cycle);
    }
  }
  if (const char* table = kv::program_value(line, kInfo, kTableOption); table != nullptr) {
    invocation.table = table;
  }

  kv::export_given_settings(line);
  kv::MessageTerminal terminal(kv::TerminalSession::the(), line.settings);
  kv::Services io(terminal);
  kv::launcher::PosixSystem system(
      terminal, {.name = line.name, .program_name = argc > 0 ? argv[0] : nullptr});
  static kv::launcher::State state{};
  return kv::launcher::run(io, system.system(), state, invocation);
}
