// What the launcher needs from the system beneath it, one small interface
// for each thing it touches. The program logic sees only these;
// posix_system.h puts the real ones together, and the tests play fakes.
#pragma once

#include "launcher/commands.h"
#include "launcher/streams.h"
#include "launcher/surroundings.h"
#include "launcher/table_file.h"
#include "launcher/terminal_hold.h"

namespace kv::launcher {

struct System {
  Surroundings& surroundings;  // its own path, the environment
  TableFile& table;            // the table file
  Streams& streams;            // standard output and error
  Commands& commands;          // the command interpreter
  TerminalHold& hold;          // the terminal between commands
};

}  // namespace kv::launcher
