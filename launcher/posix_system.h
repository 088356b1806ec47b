// The launcher's system on POSIX: /proc/self/exe for its own path, the
// table as a file descriptor, and /bin/sh -c for the command.
#pragma once

#include "launcher/system.h"
#include "toolkit/terminal/posix_terminal.h"

namespace kv::launcher {

class PosixSystem final : public System {
 public:
  // `terminal` is handed back as it was found before a command starts.
  explicit PosixSystem(PosixTerminal& terminal, const char* interpreter = "/bin/sh")
      : terminal_(terminal), interpreter_(interpreter) {}
  ~PosixSystem() override;
  PosixSystem(const PosixSystem&) = delete;
  PosixSystem& operator=(const PosixSystem&) = delete;

  std::size_t own_path(char* buffer, std::size_t capacity) override;
  bool open_table(const char* path) override;
  void close_table() override;
  long read_bytes(char* buffer, std::size_t capacity) override;
  bool rewind() override;
  bool run_command(const char* command, const char* directory,
                   std::size_t directory_length) override;

 private:
  PosixTerminal& terminal_;
  const char* interpreter_;
  int table_ = -1;
};

}  // namespace kv::launcher
