// The launcher's command line: its own options, the request each of the
// first ones asks for, and what its --help tells. The launcher reads its
// command line with them, and the build writes its completions and its
// manual page's lines of options from them.
#pragma once

#include "launcher/launcher.h"
#include "toolkit/program/command_line.h"

namespace kv::launcher {

// The launcher's own options, in the order of --help; the first three are
// the requests, in the order of kOptionRequests. The exclusive ones, the
// requests and --cycle, are what one start of the launcher does: at most
// one of them can be given.
enum OptionIndex {
  kCheckOption,
  kListOption,
  kRunOption,
  kTableOption,
  kCycleOption,
  kOptionCount
};
extern const Option kOptions[kOptionCount];
extern const Request kOptionRequests[kRunOption + 1];

// The launcher's --help, with kOptions.
extern const ProgramInfo kProgramInfo;

}  // namespace kv::launcher
