// What the launcher needs from the system beneath it: its own path, the
// table file, plain standard output and error, and the command interpreter.
// The program logic sees only this; posix_system.h is the real one, and the
// tests play a fake.
#pragma once

#include <cstddef>

#include "launcher/table.h"

namespace kv::launcher {

// Room for the launcher's own path, its zero byte included (PATH_MAX).
constexpr std::size_t kOwnPathBytes = 4096;

// How a command handed to the interpreter ended, as far as the launcher
// cares.
struct CommandEnd {
  bool started = true;  // false: the interpreter could not be started (reported)
  int signal = 0;       // the signal that ended the launcher's wait (passed on), or 0
  bool cut_short = false;  // its time was up and the launcher ended it
  int status = 0;          // the interpreter's exit status, 128 + N when signal N ended it
};

class System : public TableSource {
 public:
  // Writes the full path of the running executable, zero-terminated, into
  // `buffer`. Returns its length, or 0 when it cannot be found (or does not
  // fit whole); problem() then says why.
  virtual std::size_t own_path(char* buffer, std::size_t capacity) = 0;
  // Opens the table for reading; false when it cannot be opened or is not
  // a regular file, and problem() then says why.
  virtual bool open_table(const char* path) = 0;
  virtual void close_table() = 0;
  // After open_table(): nullptr when nobody but its owner can change the
  // open table (the file at `path`), that owner being the user the launcher
  // runs as or root, and the same holds for the directories that lead to
  // it; otherwise why not, in English, with the command that mends it. Its
  // lines are shell commands, so such a table is never run.
  virtual const char* others_can_change(const char* path) {
    static_cast<void>(path);
    return nullptr;
  }
  // Why the last own_path(), open_table() or read_bytes() failed, in English.
  virtual const char* problem() = 0;
  // Bytes to standard output or standard error as they are, past the
  // terminal host: the table check's reports never touch the terminal, and
  // a terminal the launcher has set up is handed back first, so that the
  // lines read as lines. False when they could not all be written, and
  // problem() then says why.
  virtual bool write_output(const char* bytes, std::size_t count) = 0;
  virtual bool write_error(const char* bytes, std::size_t count) = 0;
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
  // the launcher holds it (hold_terminal()).
  virtual CommandEnd run_command(const char* command, const char* directory,
                                 std::size_t directory_length, unsigned time_limit) = 0;
  // For a cycle, from its first turn to its last: the launcher holds the
  // terminal in its own keyboard modes (no echo, no signal keys), so that a
  // key typed between two turns waits for the next line's program, and
  // every command finds KV_KEEP_SCREEN=1 in its environment, so that a
  // display program ended by its turn leaves its frame for the next one to
  // draw over. Commands no longer hand the terminal back after them.
  virtual void hold_terminal() = 0;
  // Ends the hold (nothing when there is none): the terminal back as the
  // launcher found it. At its own end (`own_end`: a key, a line's status,
  // an orderly signal) the screen is cleaned after the hand-back, as a
  // display program's is, or with the last frame kept the cursor goes to
  // the start of the last row; otherwise (a hang-up, a message that clears
  // the screen itself) the hand-back alone.
  virtual void hand_back_terminal(bool own_end) = 0;
  // Ends the launcher by `signal`, as that signal would have.
  virtual void end_by_signal(int signal) = 0;
  // The value of the environment variable `name`; nullptr when it is unset.
  virtual const char* variable(const char* name) = 0;
  // The home directory the password database gives the user the launcher
  // runs as; nullptr when it gives none.
  virtual const char* password_home() = 0;
  // False only when there is nothing at `path`: something there that cannot
  // be read counts, so that its fault is told rather than another table
  // taken in its place.
  virtual bool path_taken(const char* path) = 0;
  // True when standard output is a terminal.
  virtual bool output_is_terminal() = 0;
  // False for a terminal that shows escape sequences as text (TERM=dumb):
  // a message goes to it as plain lines, without the clear before it.
  virtual bool terminal_takes_escapes() { return true; }
};

}  // namespace kv::launcher
