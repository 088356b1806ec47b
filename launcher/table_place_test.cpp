// Where the launcher looks for its table, and the table it will not trust.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launch_fixture.h"

namespace kv::launcher {
namespace {

using namespace fakes;

// A table of one's own is read, checked, named and run as the one beside
// the launcher is, and the bare names of its lines still find the
// launcher's siblings first.
TEST(LauncherTablePath, TableOfOnesOwnWorksAsTheOneBesideIt) {
  const std::string own = "/home/u/.config/kv/KV_SHUT.TBL";
  Launch start("spiral\n");
  start.system.table.path = own;
  start.invocation.table = own.c_str();
  EXPECT_EQ(start.go(), 0);
  EXPECT_EQ(start.system.table.opened, std::vector<std::string>{own});
  EXPECT_EQ(start.command(), "spiral");
  EXPECT_EQ(start.system.commands.directory, "/opt/kv/bin/");

  Launch faulty("spiral\n\n");
  faulty.system.table.path = "my.tbl";
  faulty.invocation.table = "my.tbl";
  EXPECT_EQ(faulty.go(), 1);
  EXPECT_EQ(faulty.host.output, "\x1b[2J" + faulty_text("my.tbl", "2") + kPrompt);
  EXPECT_EQ(faulty.system.streams.err,
            "launcher: line 2 of my.tbl is faulty: empty line; "
            "run 'launcher --table=my.tbl --check'\n");

  Launch check("spiral\n\n");
  check.system.table.path = own;
  check.invocation.table = own.c_str();
  EXPECT_EQ(check.go(Request::check), 1);
  EXPECT_EQ(check.system.streams.out, own + ":2: empty line\n" + own + ": 2 lines, 1 faulty, 0 warnings; a start shows the message that line 2 is faulty\n");

  Launch unnamed("spiral\n");
  unnamed.invocation.table = "";
  EXPECT_EQ(unnamed.go(), 1);
  EXPECT_TRUE(unnamed.system.table.opened.empty());
  EXPECT_EQ(unnamed.system.streams.err, "launcher: the table's name is empty\n");
}

// The user's own table under the configuration directory is read before
// the one beside the launcher when something is there; --table (and so
// KV_TABLE) wins over both. The one read is the one every request and
// message names.
TEST(LauncherTablePath, OwnTableInTheConfigurationDirectoryFirst) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::optional<std::string> home_in_passwd;
    std::string there;        // "" for nothing in a configuration directory
    const char* table;        // --table, or nullptr
    std::string opened;
  };
  const std::string xdg = "/home/u/cfg/kv-screen-suite/KV_SHUT.TBL";
  const std::string dot = "/home/u/.config/kv-screen-suite/KV_SHUT.TBL";
  const std::string passwd = "/var/u/.config/kv-screen-suite/KV_SHUT.TBL";
  const Case cases[] = {
      {"XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", "/home/u/cfg"}, {"HOME", "/home/u"}}, {}, xdg,
       nullptr, xdg},
      {"HOME when XDG_CONFIG_HOME is unset", {{"HOME", "/home/u"}}, {}, dot, nullptr, dot},
      {"HOME when XDG_CONFIG_HOME is empty", {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, {},
       dot, nullptr, dot},
      {"a relative XDG_CONFIG_HOME is ignored",
       {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u"}}, {}, dot, nullptr, dot},
      {"the password database without HOME", {}, "/var/u", passwd, nullptr, passwd},
      {"the password database for an empty HOME", {{"HOME", ""}}, "/var/u", passwd, nullptr,
       passwd},
      {"nothing there: the table beside it", {{"HOME", "/home/u"}}, {}, "", nullptr, kTable},
      {"only under another directory", {{"XDG_CONFIG_HOME", "/home/u/cfg"}, {"HOME", "/home/u"}},
       {}, dot, nullptr, kTable},
      {"no home at all", {}, {}, "", nullptr, kTable},
      {"--table wins", {{"HOME", "/home/u"}}, {}, dot, "mine.tbl", "mine.tbl"},
  };
  for (const Case& c : cases) {
    for (Request request : {Request::start, Request::check, Request::list, Request::run_line}) {
      Launch launch("spiral\n");
      launch.system.surroundings.environment = c.environment;
      launch.system.surroundings.home_in_passwd = c.home_in_passwd;
      if (!c.there.empty()) launch.system.surroundings.paths_taken = {c.there};
      launch.system.table.path = c.opened;
      launch.invocation.table = c.table;
      EXPECT_EQ(launch.go(request, 1), 0) << c.name;
      EXPECT_EQ(launch.system.table.opened.at(0), c.opened) << c.name;
      if (request == Request::start) {
        EXPECT_EQ(launch.command(), "spiral") << c.name;
      }
      if (request == Request::check) {
        EXPECT_EQ(launch.system.streams.out, c.opened + ": 1 line, 0 faulty, 0 warnings; a start runs its one line\n") << c.name;
      }
    }
  }

  // A table there that cannot be read is told, not passed over.
  Launch broken("spiral\n");
  broken.system.surroundings.environment = {{"HOME", "/home/u"}};
  broken.system.surroundings.paths_taken = {dot};
  broken.invocation.name = "kv-launcher";
  EXPECT_EQ(broken.go(), 1);
  EXPECT_EQ(broken.system.table.opened, std::vector<std::string>{dot});
  EXPECT_EQ(broken.host.output, "\x1b[2J" + missing_text(dot) + kPrompt);
  EXPECT_EQ(broken.system.streams.err,
            "kv-launcher: no table " + dot + ": told why; run 'kv-launcher --check'\n");
}

// A path of the user's own table too long for the system to look at is
// told as an unreadable one is, never passed over for the table beside
// the launcher: the screen and the English line show it cut between
// characters, and nothing of that name is opened.
TEST(LauncherTablePath, OwnTablePathTooLongToLookAtIsTold) {
  const std::string rest = "/kv-screen-suite/KV_SHUT.TBL";
  std::string accents = "/";
  for (int i = 0; i < 2213; ++i) accents += "\xc3\xa9";
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    std::string shown;
  } cases[] = {
      {"XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", "/" + std::string(4425, 'a')}},
       "/" + std::string(63, 'a') + "..." + rest},
      {"HOME", {{"HOME", "/" + std::string(4425, 'h')}},
       "/" + std::string(63, 'h') + ".../.config" + rest},
      {"cut between characters", {{"XDG_CONFIG_HOME", accents}}, accents.substr(0, 63) + "..." + rest},
  };
  for (const auto& c : cases) {
    Launch start("spiral\n");
    start.system.surroundings.environment = c.environment;
    EXPECT_EQ(start.go(), 1) << c.name;
    EXPECT_TRUE(start.system.table.opened.empty()) << c.name;
    EXPECT_TRUE(start.system.commands.ran.empty()) << c.name;
    EXPECT_EQ(start.host.output, "\x1b[2J" + missing_text(c.shown) + kPrompt) << c.name;
    EXPECT_EQ(start.system.streams.err, "launcher: no table " + c.shown +
                                    ": File name too long; run 'launcher --check'\n") << c.name;

    Launch check("spiral\n");
    check.system.surroundings.environment = c.environment;
    EXPECT_EQ(check.go(Request::check), 1) << c.name;
    EXPECT_TRUE(check.system.table.opened.empty()) << c.name;
    EXPECT_EQ(check.system.streams.out, c.shown + ": cannot be opened: File name too long; a start shows "
                                          "the message that the table does not exist\n") << c.name;
  }
}

// A table that someone besides its owner can change (the system says who
// and how) runs nothing, whatever runs it: a start and a cycle show their
// message, in Japanese or in English, and end with 1; --check and --run N
// report it as a fault. --list, which runs nothing, still lists it.
TEST(LauncherTrust, TableOthersCanChangeRunsNothing) {
  const std::string doubt = "anyone can write it (mode 0666)";
  const std::string told = "launcher: " + std::string(kTable) +
                           " is not run, as others can change it: " + doubt +
                           "; run 'launcher --check'\n";
  const std::string report =
      std::string(kTable) + ": others can change it, so a start does not run it: " + doubt +
      "\n" + kTable +
      ": 2 lines, 0 faulty, 0 warnings; a start shows the message that others can change the table\n";
  const struct {
    const char* name;
    Request request;
    unsigned cycle;
    Glyphs glyphs;
    std::string screen, out, err;
  } cases[] = {
      {"start", Request::start, 0, Glyphs::katakana,
       "\x1b[2J" + others_text(kTable) + kPrompt, "", told},
      {"start in English", Request::start, 0, Glyphs::plain,
       "\x1b[2J" + std::string(kTable) +
           " can be changed by other users, so it is not run...\r\nPress any key.\r\n\r\n",
       "", told},
      {"cycle", Request::start, 10, Glyphs::katakana,
       "\x1b[2J" + others_text(kTable) + kPrompt, "", told},
      {"check", Request::check, 0, Glyphs::katakana, "", report, ""},
      {"run line", Request::run_line, 0, Glyphs::katakana, "", "", report},
  };
  for (const auto& c : cases) {
    Launch launch("spiral\nduel\n");
    launch.system.table.doubt = doubt;
    launch.host.font_glyphs = c.glyphs;
    launch.invocation.cycle = c.cycle;
    EXPECT_EQ(launch.go(c.request, 1), 1) << c.name;
    EXPECT_TRUE(launch.system.commands.ran.empty()) << c.name;
    EXPECT_EQ(launch.host.output, c.screen) << c.name;
    EXPECT_EQ(launch.system.streams.out, c.out) << c.name;
    EXPECT_EQ(launch.system.streams.err, c.err) << c.name;
  }
  Launch list("spiral\nduel\n");
  list.system.table.doubt = doubt;
  EXPECT_EQ(list.go(Request::list), 0);
  EXPECT_EQ(list.system.streams.out, "     1  spiral\n     2  duel\n");
}

TEST(LauncherTablePath, DirectoryOfItsOwnExecutableUsedWhole) {
  const std::string long_directory = "/" + std::string(200, 'd') + "/" + std::string(200, 'e') +
                                     "/" + std::string(3000, 'f') + "/";
  struct Case {
    const char* name;
    std::string own;
    std::string table_path;
  };
  const Case cases[] = {
      {"absolute", kOwn, kTable},
      {"root", "/launcher", "/KV_SHUT.TBL"},
      {"long directory", long_directory + "launcher", long_directory + "KV_SHUT.TBL"},
  };
  for (const Case& c : cases) {
    Launch launch("spiral\n");
    launch.system.surroundings.own = c.own;
    launch.system.table.path = c.table_path;
    EXPECT_EQ(launch.go(), 0) << c.name;
    EXPECT_EQ(launch.system.table.opened, std::vector<std::string>{c.table_path}) << c.name;
    EXPECT_EQ(launch.system.commands.directory, c.table_path.substr(0, c.table_path.size() - 11)) << c.name;
  }
}

// Without a directory of its own the launcher says so and runs nothing: a
// table in the current directory is never taken, whatever it was asked.
TEST(LauncherTablePath, NoDirectoryOfItsOwnIsAnErrorNeverTheCurrentOne) {
  struct Case {
    const char* name;
    std::string own;
  };
  const Case cases[] = {{"none", ""}, {"no slash", "launcher"}, {"backslash", "C:\\KV\\launcher"}};
  for (const Case& c : cases) {
    for (Request request : {Request::start, Request::check, Request::list, Request::run_line}) {
      Launch launch("spiral\n");
      launch.system.surroundings.own = c.own;
      launch.system.table.path = "KV_SHUT.TBL";
      EXPECT_NE(launch.go(request, 1), 0) << c.name;
      EXPECT_TRUE(launch.system.table.opened.empty()) << c.name;
      EXPECT_TRUE(launch.system.commands.ran.empty()) << c.name;
      EXPECT_EQ(launch.host.output, "") << c.name;
      EXPECT_EQ(launch.host.keys_read, 0) << c.name;
      EXPECT_EQ(launch.system.streams.out, "") << c.name;
      EXPECT_EQ(launch.system.streams.err.rfind("launcher: cannot find its own directory: ", 0), 0u)
          << c.name << ": " << launch.system.streams.err;
    }
  }
}

}  // namespace
}  // namespace kv::launcher
