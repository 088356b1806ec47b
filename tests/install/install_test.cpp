// The suite as `make install` lays it out: programs and table in a directory
// of their own, kv- links in bin/, pages in man6/, and the installed
// launcher started through its link.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "display_programs.h"
#include "harness/pty_session.h"
#include "tests/install/installed_suite.h"
#include "tests/install/screen_output.h"

namespace kv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Installed : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(suite_.installed()) << suite_.log(); }

  void write_table(const std::string& text) {
    std::ofstream(suite_.program_dir() + "/KV_SHUT.TBL", std::ios::binary | std::ios::trunc) << text;
  }

  InstalledSuite suite_;
};

TEST_F(Installed, LinksPagesAndTableAreInPlace) {
  const fs::path programs = fs::canonical(suite_.program_dir());
  std::set<std::string> in_bin;
  for (const auto& entry : fs::directory_iterator(suite_.bin_dir())) {
    in_bin.insert(entry.path().filename());
  }
  std::set<std::string> expected_bin;
  for (const std::string& name : installed_programs()) {
    SCOPED_TRACE(name);
    expected_bin.insert(std::string("kv-") + name);
    const fs::path link = suite_.command(name);
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::read_symlink(link).is_relative()) << fs::read_symlink(link);
    EXPECT_EQ(fs::canonical(link), programs / name);
    EXPECT_EQ(access(link.c_str(), X_OK), 0);
    EXPECT_TRUE(fs::is_regular_file(suite_.man_page(name)));
  }
  // No generic names such as `spiral` in bin/.
  EXPECT_EQ(in_bin, expected_bin);

  std::ifstream table(programs / "KV_SHUT.TBL");
  std::set<std::string> lines;
  for (std::string line; std::getline(table, line);) lines.insert(line);
  std::set<std::string> display;
  for (const DisplayProgram& program : display_programs) display.insert(program.name);
  EXPECT_EQ(lines, display);
}

TEST_F(Installed, DefaultTableStartsADisplayProgramThatAKeyEnds) {
  PtySession session(suite_.command("launcher"), {.environment = {"KV_PACE=0"}, .directory = "/"});
  ASSERT_TRUE(session.read_until(shows_display_program)) << session.output();
  session.type("q");
  auto status = session.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 0)) << *status;
  EXPECT_EQ(session.unread_input(), "");
  EXPECT_EQ(session.errors(), "");
}

// Started through its link, each program calls itself by the link's name
// in its help and its messages, as the user typed it.
TEST_F(Installed, ProgramsNameThemselvesAsStarted) {
  for (const std::string& name : installed_programs()) {
    const std::string link = "kv-" + name;
    PtySession help(suite_.command(name), {.arguments = {"--help"}, .directory = "/"});
    auto status = help.wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(exited_with(status, 0)) << link;
    EXPECT_TRUE(help.output().starts_with("Usage: " + link + " [OPTION]...\r\n")) << help.output();
    PtySession bad(suite_.command(name), {.arguments = {"--bogus"}, .directory = "/"});
    status = bad.wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(exited_with(status, 2)) << link;
    EXPECT_EQ(bad.errors(), link + ": unknown option '--bogus'; see '" + link + " --help'\n");
  }
}

// Every line of each program's --help fits an 80-column terminal, where a
// longer one would wrap under the column of the options.
TEST_F(Installed, HelpFitsEightyColumns) {
  for (const std::string& name : installed_programs()) {
    PtySession help(suite_.command(name), {.arguments = {"--help"}, .directory = "/"});
    ASSERT_TRUE(exited_with(help.wait(), 0)) << name;
    std::istringstream lines(help.output());
    for (std::string line; std::getline(lines, line);) {
      if (line.ends_with('\r')) line.pop_back();
      EXPECT_LE(line.size(), 80u) << name << ": " << line;
    }
  }
}

// A line runs with the launcher's real directory first in PATH: the bare
// name finds the sibling installed beside it, though the launcher was
// started through its link in bin/ from another directory.
TEST_F(Installed, LineFindsItsSiblingBesideTheRealLauncher) {
  write_table("scatter && echo \"ran $(command -v scatter)\"\n");
  PtySession session(suite_.command("launcher"), {.environment = {"KV_PACE=0"}, .directory = "/"});
  ASSERT_TRUE(session.read_until(shows_display_program)) << session.output();
  session.type("q");
  const std::string ran = "ran " + (fs::canonical(suite_.program_dir()) / "scatter").string();
  EXPECT_TRUE(session.read_until([&](const std::string& out) { return has(out, ran); }))
      << session.output().substr(session.output().size() > 300 ? session.output().size() - 300 : 0);
  auto status = session.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 0)) << *status;
}

// Without its table the launcher names the table it looked for: the one
// beside its real executable, not beside the link.
TEST_F(Installed, MissingTableIsLookedForBesideTheRealLauncher) {
  fs::remove(suite_.program_dir() + "/KV_SHUT.TBL");
  PtySession session(suite_.command("launcher"), {.directory = "/"});
  const std::string message =
      (fs::canonical(suite_.program_dir()) / "KV_SHUT.TBL").string() + "がありません";
  EXPECT_TRUE(session.read_until([&](const std::string& out) { return has(out, message); }))
      << session.output();
  session.type("q");
  auto status = session.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 1)) << *status;
}

// --check, --list and --run N through the installed link read the table
// beside the real launcher, as a normal start does.
TEST_F(Installed, TableOptionsThroughTheLink) {
  const std::string table = (fs::canonical(suite_.program_dir()) / "KV_SHUT.TBL").string();
  auto run = [&](std::vector<std::string> arguments) {
    auto session = std::make_unique<PtySession>(
        suite_.command("launcher"), PtyOptions{.arguments = std::move(arguments), .directory = "/"});
    auto status = session->wait();
    EXPECT_TRUE(status.has_value() && WIFEXITED(*status));
    return std::make_pair(status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1,
                          std::move(session));
  };
  {
    auto [status, session] = run({"--check"});
    EXPECT_EQ(status, 0);
    const std::string lines = std::to_string(std::size(display_programs));
    EXPECT_EQ(session->output(), table + ": " + lines +
                                     " lines, 0 faulty, 0 warnings; a start runs one of its " +
                                     lines + " lines\r\n")
        << "the installed table names programs it cannot find";
  }
  {
    auto [status, session] = run({"--list"});
    EXPECT_EQ(status, 0);
    std::string out = session->output();
    for (const DisplayProgram& program : display_programs) {
      EXPECT_TRUE(has(out, std::string("  ") + program.name + "\r\n")) << out;
    }
  }
  const std::string marker = suite_.prefix() + "/ran";
  write_table("echo one > " + marker + "\necho two > " + marker + "\n");
  {
    auto [status, session] = run({"--run", "2"});
    EXPECT_EQ(status, 0) << session->errors();
    std::ifstream in(marker);
    std::string ran;
    std::getline(in, ran);
    EXPECT_EQ(ran, "two");
  }
  write_table("spiral\n\n" + std::string(300, 'x') + "\n");
  {
    auto [status, session] = run({"--check"});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(session->output(), table + ":2: empty line\r\n" + table +
                                     ":3: line longer than 255 bytes\r\n" + table +
                                     ": 3 lines, 2 faulty, 0 warnings; a start shows the message that line 2 is "
                                     "faulty\r\n");
  }
  {
    auto [status, session] = run({"--run=1"});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(session->output(), "");
    EXPECT_TRUE(has(session->errors(), table + ":2: empty line\n")) << session->errors();
  }
  fs::remove(table);
  {
    auto [status, session] = run({"--list"});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(session->output(), table +
                                     ": cannot be opened: No such file or directory; a start "
                                     "shows the message that the table does not exist\r\n");
  }
}

}  // namespace
}  // namespace kv::testing
