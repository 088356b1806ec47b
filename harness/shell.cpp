/*
 * Runs a command through popen, reads its output in blocks until end of file, then takes the wait
 * status from pclose.
 */
#include "harness/shell.h"

#include <array>
#include <cstdio>

namespace kv::testing {

ShellRun run_shell(const std::string& command) {
  ShellRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), got);
  run.status = pclose(pipe);
  return run;
}

}  // namespace kv::testing
