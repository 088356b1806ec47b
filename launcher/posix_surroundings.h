// The launcher's surroundings on POSIX: /proc/self/exe (or argv[0]) for
// its own path, the process's environment and the password database.
#pragma once

#include "launcher/posix_problem.h"
#include "launcher/surroundings.h"

namespace kv::launcher {

class PosixSurroundings final : public Surroundings {
 public:
  // `program_name` is argv[0], its own path when `own_link`, the system's
  // link to the running executable, cannot be read.
  PosixSurroundings(const char* program_name, const char* own_link)
      : program_name_(program_name), own_link_(own_link) {}

  std::size_t own_path(char* buffer, std::size_t capacity) override;
  const char* problem() override { return problem_; }
  const char* variable(const char* name) override;
  const char* password_home() override;
  bool path_taken(const char* path) override;

 private:
  const char* program_name_;
  const char* own_link_;
  char problem_[kProblemBytes] = "";
};

}  // namespace kv::launcher
