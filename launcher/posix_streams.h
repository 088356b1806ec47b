// Standard output and standard error on POSIX, written after the terminal
// host has handed the terminal back, so that a line feed starts a new line.
#pragma once

#include "launcher/posix_problem.h"
#include "launcher/streams.h"
#include "toolkit/host/message_terminal.h"

namespace kv::launcher {

class PosixStreams final : public Streams {
 public:
  explicit PosixStreams(MessageTerminal& terminal) : terminal_(terminal) {}

  bool write_output(const char* bytes, std::size_t count) override;
  bool write_error(const char* bytes, std::size_t count) override;
  const char* problem() override { return problem_; }
  bool output_is_terminal() override;

 private:
  bool write_to(int fd, const char* bytes, std::size_t count);

  MessageTerminal& terminal_;
  char problem_[kProblemBytes] = "";
};

}  // namespace kv::launcher
