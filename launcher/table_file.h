// The table file as the launcher reads it: opened, read, read again,
// closed, and asked whether anybody but its owner could change it.
// posix_table.h is the real one.
#pragma once

#include "launcher/table.h"

namespace kv::launcher {

class TableFile : public TableSource {
 public:
  // Opens the table for reading; false when it cannot be opened or is not
  // a regular file, and problem() then says why.
  virtual bool open_table(const char* path) = 0;
  virtual void close_table() = 0;
  // After open_table(): nullptr when nobody but its owner can change the
  // open table (the file at `path`), that owner being the user the launcher
  // runs as or root, and the same holds for the directories that lead to
  // it; otherwise why not, in English, with the command that mends it. Its
  // lines are shell commands, so such a table is never run.
  virtual const char* others_can_change(const char* path) = 0;
  // Why the last open_table() or read_bytes() failed, in English.
  virtual const char* problem() = 0;
};

}  // namespace kv::launcher
