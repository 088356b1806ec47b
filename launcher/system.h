// What the launcher needs from the system beneath it: its own path, the
// table file and the command interpreter. The program logic sees only this;
// posix_system.h is the real one, and the tests play a fake.
#pragma once

#include <cstddef>

#include "launcher/table.h"

namespace kv::launcher {

// Room for the launcher's own path, its zero byte included (PATH_MAX).
constexpr std::size_t kOwnPathBytes = 4096;

class System : public TableSource {
 public:
  // Writes the full path of the running executable, zero-terminated, into
  // `buffer`. Returns its length, or 0 when the system gives none (or it
  // does not fit whole).
  virtual std::size_t own_path(char* buffer, std::size_t capacity) = 0;

  // Opens the table for reading; false when it cannot be opened.
  virtual bool open_table(const char* path) = 0;
  virtual void close_table() = 0;

  // Hands `command` to the command interpreter as one command, with the
  // `directory_length` bytes of `directory` put first in the program search
  // path (nothing when 0), and waits until it has ended. False when the
  // interpreter could not be started at all, which it has then reported.
  virtual bool run_command(const char* command, const char* directory,
                           std::size_t directory_length) = 0;
};

}  // namespace kv::launcher
