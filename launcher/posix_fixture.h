// What the tests of the launcher's POSIX system share: a temporary
// directory, PATH and the signal state put back after each test, and ways
// to wait for what a command leaves.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "harness/pty_session.h"
#include "launcher/line_job.h"
#include "launcher/posix_system.h"
#include "toolkit/posix/monotonic_clock.h"
#include "toolkit/processes/processes.h"

namespace kv::launcher::posix_testing {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A temporary directory, PATH and the signal state, all put back afterwards.
class PosixSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kv_system_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    const char* path = std::getenv("PATH");
    had_path_ = path != nullptr;
    if (had_path_) path_ = path;
    sigprocmask(SIG_SETMASK, nullptr, &mask_);
  }
  void TearDown() override {
    if (had_path_) setenv("PATH", path_.c_str(), 1);
    else unsetenv("PATH");
    sigprocmask(SIG_SETMASK, &mask_, nullptr);
    for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    std::filesystem::remove_all(dir_);
  }
  bool run(PosixSystem& system, const std::string& command, const std::string& directory) {
    return system.commands.run_command(command.c_str(), directory.c_str(), directory.size(), 0).started;
  }

  std::string dir_;
  bool had_path_ = false;
  std::string path_;
  sigset_t mask_;
  MessageTerminal terminal_{TerminalSession::the(), TerminalSettings{0.0, Encoding::utf8}};
};

// Gone, or a zombie nobody has reaped yet.
inline bool process_gone(pid_t pid) {
  ProcessStat stat;
  return !read_process_stat(pid, stat) || stat.state == 'Z';
}

// The lines of `file` once there are `count` of them (at most 10 s later).
inline std::vector<std::string> wait_for_lines(const std::string& file, std::size_t count) {
  std::vector<std::string> lines;
  for (int tries = 0; tries < 1000 && lines.size() < count; ++tries) {
    if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::istringstream text(read_file(file));
    lines.clear();
    for (std::string line; std::getline(text, line);) lines.push_back(line);
  }
  return lines;
}

// Standard input on /dev/null while it lives, so that the launcher does
// not hold a terminal whatever the test runs under.
class NoTerminal {
 public:
  NoTerminal() : saved_(dup(STDIN_FILENO)) {
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(null, STDIN_FILENO);
    close(null);
  }
  ~NoTerminal() {
    if (saved_ >= 0) {
      dup2(saved_, STDIN_FILENO);
      close(saved_);
    } else {
      close(STDIN_FILENO);
    }
  }
  NoTerminal(const NoTerminal&) = delete;
  NoTerminal& operator=(const NoTerminal&) = delete;

 private:
  int saved_;
};

}  // namespace kv::launcher::posix_testing
