// The command interpreter on POSIX: `/bin/sh -c` run as the launcher's job
// (line_job.h) with the launcher's directory first in PATH, through a link
// of its own when that directory's name holds ":"; the program search as
// the interpreter would make it.
#pragma once

#include <string>

#include "launcher/commands.h"
#include "launcher/posix_hold.h"
#include "launcher/surroundings.h"
#include "toolkit/host/message_terminal.h"

namespace kv::launcher {

class PosixCommands final : public Commands {
 public:
  // `terminal` (the messages' host) is released before a command starts
  // and hands the terminal back as it found it after the command, unless
  // `hold` holds it. PATH is taken as it is now: every command's PATH is
  // built from it. Its own faults are told under `name`.
  PosixCommands(MessageTerminal& terminal, PosixHold& hold, const char* name,
                const char* interpreter);
  ~PosixCommands() override { remove_link(); }
  PosixCommands(const PosixCommands&) = delete;
  PosixCommands& operator=(const PosixCommands&) = delete;

  bool program_found(const char* name, const char* directory,
                     std::size_t directory_length) override;
  CommandEnd run_command(const char* command, const char* directory,
                         std::size_t directory_length, unsigned time_limit) override;
  void end_by_signal(int signal) override;

 private:
  void report(const char* what, const char* detail) const;
  const char* link_to(const char* directory, std::size_t length);
  void remove_link();
  bool line_path_entry(const char* directory, std::size_t length, std::string& entry);

  MessageTerminal& terminal_;
  PosixHold& hold_;
  const char* name_;
  const char* interpreter_;
  std::string path_after_;  // what follows the launcher's directory in each line's PATH
  // A private directory holding one link to the launcher's directory, for
  // a directory whose name holds ":" and so cannot be a PATH entry itself.
  char link_directory_[kOwnPathBytes] = "";
  char link_path_[kOwnPathBytes + 8] = "";
};

}  // namespace kv::launcher
