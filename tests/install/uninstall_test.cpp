// `make uninstall` after an install into a DESTDIR: it takes away every file
// the install put there and the directories the install created, and leaves
// what was there before; given another PREFIX or DESTDIR it removes nothing.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/wait.h>

#include "tests/install/installed_suite.h"

namespace kv::testing {
namespace {

namespace fs = std::filesystem;

// Runs a shell command; its exit status, with what it said kept in `log`.
int run(const std::string& command, std::string& log) {
  ShellRun ran = run_shell(command + " 2>&1");
  log += ran.out;
  return ran.status != -1 && WIFEXITED(ran.status) ? WEXITSTATUS(ran.status) : -1;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Every path under `root`, relative to it, directories marked with a slash.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string path = fs::relative(entry.path(), root).string();
    paths.insert(entry.is_directory() && !entry.is_symlink() ? path + "/" : path);
  }
  return paths;
}

class Uninstall : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path() / "kv-destdir-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    destdir_ = pattern;
    // What another package left: a directory of the prefix and a file in it.
    fs::create_directories(destdir_ / "usr/local/bin");
    std::ofstream(destdir_ / "usr/local/bin/other-command") << "#!/bin/sh\n";
    fs::create_directories(destdir_ / "usr/local/share/doc");
    before_ = tree(destdir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(destdir_, ignored);
  }

  int install(std::string& log) {
    return run("DESTDIR=" + quoted(destdir_) + " " + quoted(KV_CMAKE_COMMAND) + " --install " +
                   quoted(KV_BUILD_DIR) + " --prefix /usr/local",
               log);
  }
  int uninstall(const std::string& prefix, const std::string& destdir, std::string& log) {
    return run(std::string("make -s -C ") + quoted(KV_SOURCE_DIR) + " uninstall MANIFEST=" +
                   quoted(std::string(KV_BUILD_DIR) + "/install_manifest.txt") +
                   " PREFIX=" + quoted(prefix) + " DESTDIR=" + quoted(destdir),
               log);
  }

  fs::path destdir_;
  std::set<std::string> before_;
};

TEST_F(Uninstall, TakesAwayWhatTheInstallPutThereAndNothingElse) {
  std::string log;
  ASSERT_EQ(install(log), 0) << log;
  ASSERT_TRUE(fs::exists(destdir_ / "usr/local/libexec/kv/launcher")) << log;
  ASSERT_TRUE(fs::is_symlink(destdir_ / "usr/local/bin/kv-launcher"));
  ASSERT_GT(tree(destdir_).size(), before_.size() + 10);

  ASSERT_EQ(uninstall("/usr/local", destdir_, log), 0) << log;
  EXPECT_EQ(tree(destdir_), before_) << log;
}

TEST_F(Uninstall, AnotherPrefixOrDestdirRemovesNothing) {
  std::string log;
  ASSERT_EQ(install(log), 0) << log;
  const std::set<std::string> installed = tree(destdir_);

  EXPECT_NE(uninstall("/opt/kv", destdir_, log), 0);
  EXPECT_EQ(tree(destdir_), installed);
  EXPECT_NE(uninstall("/usr/local", destdir_.string() + "-elsewhere", log), 0);
  EXPECT_EQ(tree(destdir_), installed);
  EXPECT_NE(log.find("Nothing was removed"), std::string::npos) << log;

  // The right pair still works afterwards.
  ASSERT_EQ(uninstall("/usr/local", destdir_, log), 0) << log;
  EXPECT_EQ(tree(destdir_), before_) << log;
}

}  // namespace
}  // namespace kv::testing
