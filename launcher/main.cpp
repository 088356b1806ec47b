#include <cstdio>

#include "launcher/launcher.h"
#include "launcher/posix_system.h"
#include "toolkit/terminal/command_line.h"
#include "toolkit/terminal/posix_terminal.h"

namespace {

// The launcher's own options, in the order of kRequests.
constexpr kv::ProgramOption kOptions[] = {
    {"check", nullptr, "report every faulty line of the table and end"},
    {"list", nullptr, "show the lines it picks from, numbered, and end"},
    {"run", "N", "run line N of the table instead of one at random"},
};
constexpr kv::launcher::Request kRequests[] = {
    kv::launcher::Request::check, kv::launcher::Request::list, kv::launcher::Request::run_line};

constexpr kv::ProgramInfo kInfo = {
    "launcher",
    "Run one line of KV_SHUT.TBL, the table beside this program, at random.",
    "Each line is a command, run with /bin/sh -c and this program's directory\n"
    "first in PATH, so that a line such as \"spiral\" starts the display program\n"
    "installed beside it. A missing, empty or faulty table is reported in\n"
    "Japanese and a key ends the launcher; --check tells every fault in English.\n",
    kOptions,
    3,
};

}  // namespace

int main(int argc, char** argv) {
  kv::CommandLine line = kv::read_command_line(argc, argv, kInfo);
  if (line.exit_status >= 0) return line.exit_status;
  kv::launcher::Request request = kv::launcher::Request::start;
  std::uint64_t number = 0;
  if (line.chosen >= 0) {
    request = kRequests[line.chosen];
    if (request == kv::launcher::Request::run_line &&
        !kv::launcher::parse_line_number(line.value, number)) {
      std::fprintf(stderr, "%s: --run wants a line number, not '%s'; see '%s --help'\n",
                   line.name, line.value, line.name);
      return 2;
    }
  }
  kv::PosixTerminal terminal(kv::TerminalRole::launcher, line.settings);
  kv::Services io(terminal);
  kv::launcher::PosixSystem system(terminal, {.program_name = argc > 0 ? argv[0] : nullptr});
  static kv::launcher::State state{};
  return kv::launcher::run(io, system, state, request, number);
}
