// The POSIX system beneath the launcher: its own path, the table file and
// the command interpreter, run for real.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "launcher/posix_system.h"

namespace kv::launcher {
namespace {

std::string read_file(const std::string& path) {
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
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    std::filesystem::remove_all(dir_);
  }
  bool run(PosixSystem& system, const std::string& command, const std::string& directory) {
    return system.run_command(command.c_str(), directory.c_str(), directory.size());
  }

  std::string dir_;
  bool had_path_ = false;
  std::string path_;
  sigset_t mask_;
  PosixTerminal terminal_{TerminalRole::launcher, TerminalSettings{0.0, Encoding::utf8}};
};

TEST_F(PosixSystemTest, OwnPathIsThisProgramAndNeverCutShort) {
  PosixSystem system(terminal_);
  char buffer[kOwnPathBytes];
  std::size_t length = system.own_path(buffer, sizeof buffer);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(buffer[0], '/');
  EXPECT_EQ(std::filesystem::path(buffer).filename(), "launcher_test");
  EXPECT_EQ(system.own_path(buffer, length), 0u) << "a path that does not fit is no path";
}

TEST_F(PosixSystemTest, TableReadTwiceMissingOrUnreadable) {
  PosixSystem system(terminal_);
  const std::string table = dir_ + "/KV_SHUT.TBL";
  EXPECT_FALSE(system.open_table(table.c_str()));
  std::ofstream(table, std::ios::binary) << "spiral\r\nduel\n";
  ASSERT_TRUE(system.open_table(table.c_str()));
  TextReader reader;
  char line_buffer[kLineBufferBytes];
  std::uint64_t count = 0;
  ASSERT_EQ(count_and_check(reader, system, line_buffer, count), TableOutcome::run);
  EXPECT_EQ(count, 2u);
  int length = 0;
  ASSERT_EQ(fetch_piece(reader, system, 2, line_buffer, length), TableOutcome::run);
  EXPECT_EQ(std::string(line_buffer), "duel\n");
  system.close_table();

  // A directory opens but cannot be read: the table is not readable.
  std::filesystem::create_directory(dir_ + "/sub");
  std::filesystem::create_directory(dir_ + "/sub/KV_SHUT.TBL");
  const std::string directory_table = dir_ + "/sub/KV_SHUT.TBL";
  if (system.open_table(directory_table.c_str())) {
    TextReader again;
    EXPECT_EQ(count_and_check(again, system, line_buffer, count), TableOutcome::missing);
  }
}

TEST_F(PosixSystemTest, CommandRunsWithTheDirectoryFirstInPath) {
  PosixSystem system(terminal_);
  setenv("PATH", "/usr/bin:/bin", 1);
  const std::string out = dir_ + "/out";
  ASSERT_TRUE(run(system, "echo \"$PATH\" > " + out, dir_ + "/"));
  EXPECT_EQ(read_file(out), dir_ + ":/usr/bin:/bin\n");

  // A sibling is found through PATH; an unknown command is still a start.
  const std::string sibling = dir_ + "/kv_sibling";
  std::ofstream(sibling) << "#!/bin/sh\necho sibling \"$1\" > " << out << "\n";
  std::filesystem::permissions(sibling, std::filesystem::perms::owner_all);
  setenv("PATH", "/usr/bin:/bin", 1);
  ASSERT_TRUE(run(system, "kv_sibling one", dir_ + "/"));
  EXPECT_EQ(read_file(out), "sibling one\n");
  EXPECT_TRUE(run(system, "kv_no_such_command_here 2>/dev/null", dir_ + "/"));
}

TEST_F(PosixSystemTest, PathWhenUnsetOrDirectoryUnusable) {
  PosixSystem system(terminal_);
  const std::string out = dir_ + "/out";
  unsetenv("PATH");
  ASSERT_TRUE(run(system, "echo \"$PATH\" > " + out, "/"));
  std::string path = read_file(out);
  EXPECT_EQ(path.substr(0, 2), "/:") << path;
  EXPECT_NE(path.find("/bin"), std::string::npos) << path;

  setenv("PATH", "/usr/bin:/bin", 1);
  ASSERT_TRUE(run(system, "echo \"$PATH\" > " + out, "/odd:dir/"));
  EXPECT_EQ(read_file(out), "/usr/bin:/bin\n") << "a colon would split the entry";
  ASSERT_TRUE(run(system, "echo \"$PATH\" > " + out, ""));
  EXPECT_EQ(read_file(out), "/usr/bin:/bin\n");
}

// The command gets SIGINT and SIGQUIT with their default effect and nothing
// blocked; the launcher ignores both while it waits and then takes back
// what it had.
TEST_F(PosixSystemTest, SignalsAsSystemHandlesThem) {
  PosixSystem system(terminal_);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  const std::string out = dir_ + "/out";
  ASSERT_TRUE(run(system,
                  // Builtins only: the shell reads its own status, not a child's.
                  "while read -r line; do case $line in Sig[BI]*) echo \"$line\";; esac; "
                  "done < /proc/self/status > " + out +
                      "; kill -INT $PPID; kill -QUIT $PPID; echo survived >> " + out,
                  dir_));
  std::string status = read_file(out);
  EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
  auto ignored_at = status.find("SigIgn:\t");
  ASSERT_NE(ignored_at, std::string::npos);
  unsigned long long ignored = std::stoull(status.substr(ignored_at + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGINT - 1)), 0u);
  EXPECT_EQ(ignored & (1ULL << (SIGQUIT - 1)), 0u);
  EXPECT_NE(status.find("survived"), std::string::npos);

  struct sigaction now {};
  sigaction(SIGQUIT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "SIGQUIT not given back";
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "SIGINT not given back";
}

TEST_F(PosixSystemTest, InterpreterThatCannotStartIsReported) {
  PosixSystem system(terminal_, "/nonexistent/kv/sh");
  int saved = dup(2);
  const std::string errors = dir_ + "/errors";
  int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, 2);
  bool started = run(system, "echo hi", dir_);
  dup2(saved, 2);
  close(saved);
  close(file);
  EXPECT_FALSE(started);
  EXPECT_NE(read_file(errors).find("/nonexistent/kv/sh"), std::string::npos) << read_file(errors);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace kv::launcher
