// The launcher's own path, the environment and whether a path is taken, on POSIX.
#include "launcher/posix_fixture.h"

namespace kv::launcher {
namespace {

using namespace posix_testing;

TEST_F(PosixSystemTest, OwnPathIsThisProgramAndNeverCutShort) {
  PosixSystem system(terminal_);
  char buffer[kOwnPathBytes];
  std::size_t length = system.surroundings.own_path(buffer, sizeof buffer);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(buffer[0], '/');
  EXPECT_EQ(std::filesystem::path(buffer).filename(), "launcher_test");
  EXPECT_EQ(system.surroundings.own_path(buffer, length), 0u) << "a path that does not fit is no path";
}

// Without the system's link (no /proc, or a path too long for it) the path
// comes from argv[0] when that names the file by a path; otherwise there
// is none, and never one in the current directory.
TEST_F(PosixSystemTest, OwnPathWithoutTheLinkComesFromItsNameOrNowhere) {
  std::filesystem::create_directory(dir_ + "/bin");
  std::ofstream(dir_ + "/bin/launcher") << "";
  std::filesystem::create_symlink(dir_ + "/bin/launcher", dir_ + "/link");
  const std::string here = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  const std::string real = std::filesystem::canonical(dir_ + "/bin/launcher");
  const std::string absolute = dir_ + "/bin/launcher";
  const std::string through_link = dir_ + "/link";
  const std::pair<const char*, std::string> named[] = {
      {absolute.c_str(), real},
      {"./bin/launcher", real},
      {"bin/../bin/launcher", real},
      {through_link.c_str(), real},
      {"launcher", ""},
      {"./bin/nothing", ""},
      {nullptr, ""},
  };
  for (const auto& [name, path] : named) {
    PosixSystem system(terminal_, {.program_name = name, .own_link = "/nonexistent/kv/exe"});
    char buffer[kOwnPathBytes];
    std::size_t length = system.surroundings.own_path(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, length), path) << (name ? name : "(null)");
    if (path.empty()) {
      EXPECT_NE(std::string(system.surroundings.problem()).find("/nonexistent/kv/exe"), std::string::npos)
          << system.surroundings.problem();
    }
  }
  // A name that would act on the terminal is told escaped.
  PosixSystem titled(terminal_,
                     {.program_name = "./x\x1b]0;PWNED\a", .own_link = "/nonexistent/kv/exe"});
  char buffer[kOwnPathBytes];
  EXPECT_EQ(titled.surroundings.own_path(buffer, sizeof buffer), 0u);
  EXPECT_NE(std::string(titled.surroundings.problem()).find("; $'./x\\e]0;PWNED\\a': "), std::string::npos)
      << titled.surroundings.problem();
  std::filesystem::current_path(here);
}

// A FIFO is no table, and opening it must not wait for a writer. Should the
// open block, the test opens the other end itself so as to fail, not hang.
// Only a path with nothing at it is free: a dangling link or a file in a
// directory that cannot be searched still counts, so that its fault is
// told instead of another table taken.
TEST_F(PosixSystemTest, PathTakenUnlessNothingIsThere) {
  PosixSystem system(terminal_);
  std::ofstream(dir_ + "/file") << "spiral\n";
  symlink((dir_ + "/gone").c_str(), (dir_ + "/dangling").c_str());
  EXPECT_TRUE(system.surroundings.path_taken((dir_ + "/file").c_str()));
  EXPECT_TRUE(system.surroundings.path_taken((dir_ + "/dangling").c_str()));
  EXPECT_TRUE(system.surroundings.path_taken(dir_.c_str()));
  EXPECT_FALSE(system.surroundings.path_taken((dir_ + "/gone").c_str()));
  EXPECT_FALSE(system.surroundings.path_taken((dir_ + "/gone/KV_SHUT.TBL").c_str()));
  EXPECT_FALSE(system.surroundings.path_taken((dir_ + "/file/KV_SHUT.TBL").c_str()));
  std::string too_long(5000, 'a');
  EXPECT_TRUE(system.surroundings.path_taken(("/" + too_long).c_str()));

  setenv("KV_SOME_TEST_VALUE", "x y", 1);
  EXPECT_STREQ(system.surroundings.variable("KV_SOME_TEST_VALUE"), "x y");
  unsetenv("KV_SOME_TEST_VALUE");
  EXPECT_EQ(system.surroundings.variable("KV_SOME_TEST_VALUE"), nullptr);
  if (const char* home = system.surroundings.password_home(); home != nullptr) {
    EXPECT_EQ(home[0], '/');
  }
}

}  // namespace
}  // namespace kv::launcher
