// The table file on POSIX, read through a file descriptor, with a stop
// that came during a cycle's hold acted on at each step.
#pragma once

#include <string>

#include "launcher/posix_hold.h"
#include "launcher/posix_problem.h"
#include "launcher/table_file.h"

namespace kv::launcher {

class PosixTable final : public TableFile {
 public:
  explicit PosixTable(PosixHold& hold) : hold_(hold) {}
  ~PosixTable() override { close_table(); }
  PosixTable(const PosixTable&) = delete;
  PosixTable& operator=(const PosixTable&) = delete;

  bool open_table(const char* path) override;
  void close_table() override;
  const char* others_can_change(const char* path) override;
  long read_bytes(char* buffer, std::size_t capacity) override;
  bool rewind() override;
  const char* problem() override { return problem_; }

 private:
  PosixHold& hold_;
  int table_ = -1;
  char problem_[kProblemBytes] = "";
  std::string doubt_;  // what others_can_change() last found
};

}  // namespace kv::launcher
