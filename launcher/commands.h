// The command interpreter as the launcher uses it: whether it would find a
// program, a line handed to it and waited for, and a signal that ended
// the wait passed on. posix_commands.h is the real one.
#pragma once

#include <cstddef>

namespace kv::launcher {

// How a command handed to the interpreter ended, as far as the launcher
// cares.
struct CommandEnd {
  bool started = true;  // false: the interpreter could not be started (reported)
  int signal = 0;       // the signal that ended the launcher's wait (passed on), or 0
  bool cut_short = false;  // its time was up and the launcher ended it
  int status = 0;          // the interpreter's exit status, 128 + N when signal N ended it
};

class Commands {
 public:
  virtual ~Commands() = default;
  // True when the interpreter would find the program `name` (a plain name,
  // without "/") in the `directory_length` bytes of `directory` or in
  // PATH, as it would with that directory first in PATH.
  virtual bool program_found(const char* name, const char* directory,
                             std::size_t directory_length) = 0;
  // Hands `command` to the command interpreter as one command, with the
  // `directory_length` bytes of `directory` first in the program search
  // path (nothing when 0), and waits until it has ended. With a
  // `time_limit` (seconds; 0 for none) that runs out first, the command's
  // job gets SIGTERM, and SIGKILL when it is still there 2 s later.
  // Afterwards the terminal is as it was when the launcher started, or as
  // the launcher holds it (TerminalHold).
  virtual CommandEnd run_command(const char* command, const char* directory,
                                 std::size_t directory_length, unsigned time_limit) = 0;
  // Ends the launcher by `signal`, as that signal would have.
  virtual void end_by_signal(int signal) = 0;
};

}  // namespace kv::launcher
