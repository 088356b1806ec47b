// The launcher's system on POSIX, put together: its surroundings, the
// table file, the standard streams, the command interpreter and the
// terminal's hold, each the real one of its interface.
#pragma once

#include "launcher/posix_commands.h"
#include "launcher/posix_hold.h"
#include "launcher/posix_streams.h"
#include "launcher/posix_surroundings.h"
#include "launcher/posix_table.h"
#include "launcher/system.h"
#include "toolkit/host/message_terminal.h"

namespace kv::launcher {

struct PosixSetup {
  const char* name = "launcher";             // the name its messages go under
  const char* program_name = nullptr;        // argv[0]: its own path when the link fails
  const char* interpreter = "/bin/sh";
  const char* own_link = "/proc/self/exe";   // the system's link to the running executable
};

class PosixSystem {
 public:
  // `terminal` is the messages' host (see PosixCommands and PosixStreams).
  explicit PosixSystem(MessageTerminal& terminal, PosixSetup setup = {})
      : hold(terminal),
        surroundings(setup.program_name, setup.own_link),
        table(hold),
        streams(terminal),
        commands(terminal, hold, setup.name, setup.interpreter) {}

  PosixHold hold;
  PosixSurroundings surroundings;
  PosixTable table;
  PosixStreams streams;
  PosixCommands commands;

  System system() { return {surroundings, table, streams, commands, hold}; }
};

}  // namespace kv::launcher
