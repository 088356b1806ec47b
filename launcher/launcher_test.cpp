// The launcher's run over a fake system and the scripted host: where it
// looks for its table, what it shows, which line it draws and what it runs,
// and the reports of --check, --list and --run N.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/arguments.h"
#include "launcher/launcher.h"
#include "launcher/fake_system.h"
#include "launcher/messages.h"
#include "tests/support/scripted_host.h"

namespace kv::launcher {
namespace {

using fakes::FakeSystem;

constexpr char kOwn[] = "/opt/kv/bin/launcher";
constexpr char kTable[] = "/opt/kv/bin/KV_SHUT.TBL";

struct Launch {
  testing::ScriptedHost host;
  Services io{host};
  FakeSystem system;
  std::unique_ptr<State> state = std::make_unique<State>();
  int status = -1;

  Launch(std::string table, int minute = 0, int second = 0) {
    system.surroundings.own = kOwn;
    system.table.path = kTable;
    system.table.bytes = std::move(table);
    host.set_time(13, minute, second, 50);
    host.add_key(0, 'q');
  }
  Options options;
  int go(Request request = Request::start, std::uint64_t line = 0) {
    options.request = request;
    options.line = line;
    return status = run(io, system.all(), *state, options);
  }
  std::string command() const {
    return system.commands.ran.size() == 1 ? system.commands.ran[0] : "<" + std::to_string(system.commands.ran.size()) + " commands>";
  }
};

// The three messages in Shift-JIS, as they reach standard output.
const std::string kPrompt =
    "\x89\xbd\x82\xa9\x83\x4c\x81\x5b\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3"
    "\x82\xa2\r\n\r\n";
const std::string kDots = "\x81\x44\x81\x44\x81\x44\r\n";
std::string missing_text(const std::string& path) {
  return path + "\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1" + kDots;
}
std::string faulty_text(const std::string& path, const std::string& line) {
  return path + "\x93\xe0\x82\xcc" + line +
         "\x8d\x73\x96\xda\x82\xc9\x8c\xeb\x82\xe8\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7" + kDots;
}
std::string others_text(const std::string& path) {
  return path +
         "\x82\xcd\x91\xbc\x82\xcc\x83\x86\x81\x5b\x83\x55\x81\x5b\x82\xaa\x8f\x91\x82\xab"
         "\x8a\xb7\x82\xa6\x82\xe7\x82\xea\x82\xe9\x82\xbd\x82\xdf\x8e\xc0\x8d\x73\x82\xb5\x82\xdc"
         "\x82\xb9\x82\xf1" + kDots;
}
std::string no_data_text(const std::string& path) {
  return path + "\x93\xe0\x82\xcc\x83\x66\x81\x5b\x83\x5e\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1" +
         kDots;
}

// After the key, one English line on standard error: what is wrong, the
// table and how to check it, under the name the launcher was started as.
TEST(LauncherErrors, ClearMessagePromptKeyAndStatusOne) {
  struct Case {
    const char* name;
    std::optional<std::string> table;  // nothing: no table file
    std::string expected;
    std::string hint;
  };
  const std::string check = "; run 'kv-launcher --check'\n";
  const Case cases[] = {
      {"missing", std::nullopt, missing_text(kTable),
       "kv-launcher: no table " + std::string(kTable) + ": told why" + check},
      {"faulty", "spiral\nduel\n   \nbounce\n", faulty_text(kTable, "3"),
       "kv-launcher: line 3 of " + std::string(kTable) + " is faulty: line of spaces" + check},
      {"faulty at the last line", "spiral\nx", faulty_text(kTable, "2"),
       "kv-launcher: line 2 of " + std::string(kTable) + " is faulty: line of one byte" + check},
      {"empty", "", no_data_text(kTable), "kv-launcher: no data in " + std::string(kTable) + check},
      {"ctrl-z first", "\x1a" "spiral\n", no_data_text(kTable),
       "kv-launcher: no data in " + std::string(kTable) + check},
  };
  for (const Case& c : cases) {
    Launch launch(c.table.value_or(""));
    if (!c.table) launch.system.table.path.clear();
    launch.options.name = "kv-launcher";
    EXPECT_EQ(launch.go(), 1) << c.name;
    EXPECT_EQ(launch.host.output, "\x1b[2J" + c.expected + kPrompt) << c.name;
    EXPECT_EQ(launch.host.keys_read, 1) << c.name;
    EXPECT_EQ(launch.system.streams.err, c.hint) << c.name;
    EXPECT_EQ(launch.system.streams.out, "") << c.name;
    EXPECT_TRUE(launch.system.commands.ran.empty()) << c.name;
    EXPECT_EQ(launch.system.table.opened, std::vector<std::string>{kTable}) << c.name;
  }
}

// Where the terminal's font has no Japanese (plain glyphs, the Linux
// console's default, in UTF-8 or in ASCII for Shift-JIS), the screen shows
// the same message in English, with the same clear, key and status, and
// the line on standard error is the same.
TEST(LauncherErrors, PlainGlyphsShowTheMessageInEnglish) {
  const std::string path = kTable;
  const std::string prompt = "Press any key.\r\n\r\n";
  const struct {
    const char* name;
    std::optional<std::string> table;
    std::string expected;
  } cases[] = {
      {"missing", std::nullopt, path + " does not exist...\r\n"},
      {"faulty", "spiral\nduel\n   \nbounce\n", "There is an error in line 3 of " + path + "...\r\n"},
      {"empty", "", "There is no data in " + path + "...\r\n"},
  };
  for (Glyphs glyphs : {Glyphs::plain, Glyphs::ascii}) {
    for (const auto& c : cases) {
      Launch launch(c.table.value_or(""));
      if (!c.table) launch.system.table.path.clear();
      launch.host.font_glyphs = glyphs;
      Launch japanese(c.table.value_or(""));
      if (!c.table) japanese.system.table.path.clear();
      EXPECT_EQ(launch.go(), 1) << c.name;
      EXPECT_EQ(japanese.go(), 1) << c.name;
      EXPECT_EQ(launch.host.output, "\x1b[2J" + c.expected + prompt) << c.name;
      EXPECT_EQ(launch.host.keys_read, 1) << c.name;
      EXPECT_EQ(launch.system.streams.err, japanese.system.streams.err) << c.name;
      EXPECT_TRUE(launch.system.commands.ran.empty()) << c.name;
    }
  }
}

// A table of one's own is read, checked, named and run as the one beside
// the launcher is, and the bare names of its lines still find the
// launcher's siblings first.
TEST(LauncherTablePath, TableOfOnesOwnWorksAsTheOneBesideIt) {
  const std::string own = "/home/u/.config/kv/KV_SHUT.TBL";
  Launch start("spiral\n");
  start.system.table.path = own;
  start.options.table = own.c_str();
  EXPECT_EQ(start.go(), 0);
  EXPECT_EQ(start.system.table.opened, std::vector<std::string>{own});
  EXPECT_EQ(start.command(), "spiral");
  EXPECT_EQ(start.system.commands.directory, "/opt/kv/bin/");

  Launch faulty("spiral\n\n");
  faulty.system.table.path = "my.tbl";
  faulty.options.table = "my.tbl";
  EXPECT_EQ(faulty.go(), 1);
  EXPECT_EQ(faulty.host.output, "\x1b[2J" + faulty_text("my.tbl", "2") + kPrompt);
  EXPECT_EQ(faulty.system.streams.err,
            "launcher: line 2 of my.tbl is faulty: empty line; "
            "run 'launcher --table=my.tbl --check'\n");

  Launch check("spiral\n\n");
  check.system.table.path = own;
  check.options.table = own.c_str();
  EXPECT_EQ(check.go(Request::check), 1);
  EXPECT_EQ(check.system.streams.out, own + ":2: empty line\n" + own + ": 2 lines, 1 faulty, 0 warnings; a start shows the message that line 2 is faulty\n");

  Launch unnamed("spiral\n");
  unnamed.options.table = "";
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
      launch.options.table = c.table;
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
  broken.options.name = "kv-launcher";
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
    launch.options.cycle = c.cycle;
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

// Bytes that would act on a terminal in the table's path are escaped in
// every English text, and the command in the hint can be pasted into a
// shell; the Japanese screen shows the path's bytes as they are.
TEST(LauncherMessages, PathsAreQuotedForPeople) {
  const std::string title = "/tmp/x\x1b]0;PWNED\a";
  const std::string shown = "$'/tmp/x\\e]0;PWNED\\a'";
  Launch start("spiral\n\n");
  start.system.table.path = title;
  start.options.table = title.c_str();
  EXPECT_EQ(start.go(), 1);
  EXPECT_EQ(start.host.output, "\x1b[2J" + faulty_text(title, "2") + kPrompt);
  EXPECT_EQ(start.system.streams.err, "launcher: line 2 of " + shown +
                                  " is faulty: empty line; run launcher --table=" + shown +
                                  " --check\n");

  for (Request request : {Request::check, Request::list, Request::run_line}) {
    Launch report("spiral\n\n");
    report.system.table.path = title;
    report.options.table = title.c_str();
    EXPECT_EQ(report.go(request, 1), 1);
    EXPECT_EQ(report.system.streams.out + report.system.streams.err,
              shown + ":2: empty line\n" + shown + ": 2 lines, 1 faulty, 0 warnings; a start shows the message that line 2 is faulty\n");
  }
  Launch none("spiral\n");
  none.system.table.path = title;
  none.options.table = title.c_str();
  EXPECT_EQ(none.go(Request::run_line, 5), 1);
  EXPECT_EQ(none.system.streams.err, shown + ": has no line 5 (it holds 1 line)\n");

  Launch spaced("\n");
  spaced.system.table.path = "my table.tbl";
  spaced.options.table = "my table.tbl";
  EXPECT_EQ(spaced.go(), 1);
  EXPECT_EQ(spaced.system.streams.err, "launcher: line 1 of my table.tbl is faulty: empty line; run "
                               "launcher --table='my table.tbl' --check\n");
}

// --list shows each line's control bytes as escapes on a terminal, and
// the bytes as they stand elsewhere, for scripts.
TEST(LauncherList, ControlBytesEscapedOnATerminal) {
  const std::string table = "printf '\x1b[31m'\nspiral \x1b]0;x\a\n\xe3\x82\xb9\tduel\n";
  Launch terminal(table);
  terminal.system.streams.output_terminal = true;
  EXPECT_EQ(terminal.go(Request::list), 0);
  EXPECT_EQ(terminal.system.streams.out,
            "     1  printf '\\e[31m'\n     2  spiral \\e]0;x\\a\n     3  \xe3\x82\xb9\\tduel\n");
  Launch file(table);
  EXPECT_EQ(file.go(Request::list), 0);
  EXPECT_EQ(file.system.streams.out,
            "     1  printf '\x1b[31m'\n     2  spiral \x1b]0;x\a\n     3  \xe3\x82\xb9\tduel\n");
}

TEST(LauncherErrors, ChangedTableBetweenThePassesRunsNothing) {
  Launch shorter("spiral\nduel\n", 0, 1);  // seed 1 draws 16838: the first line
  shorter.system.table.later = "";
  EXPECT_EQ(shorter.go(), 1);
  EXPECT_EQ(shorter.host.output, "\x1b[2J" + missing_text(kTable) + kPrompt);
  EXPECT_TRUE(shorter.system.commands.ran.empty());
  EXPECT_EQ(shorter.system.streams.err, "launcher: no table " + std::string(kTable) +
                                    ": the table changed while it was read; run 'launcher --check'\n");

  Launch emptied("spiral\nduel\n", 0, 1);
  emptied.system.table.later = "\nduel\n";
  EXPECT_EQ(emptied.go(), 1);
  EXPECT_EQ(emptied.host.output, "\x1b[2J" + faulty_text(kTable, "1") + kPrompt);
  EXPECT_TRUE(emptied.system.commands.ran.empty());
}

// A host that notes which bytes were handed over as unconverted.
class NotingHost final : public testing::ScriptedHost {
 public:
  std::string unconverted;
  void write_unconverted(const char* bytes, std::size_t count) override {
    unconverted.append(bytes, count);
    write(bytes, count);
  }
};

// Only the table's path skips the conversion of Shift-JIS: it is in the
// file system's encoding. The words around it are converted as before;
// the English words need no conversion.
TEST(LauncherErrors, PathAloneGoesOutUnconverted) {
  for (TableOutcome outcome : {TableOutcome::missing, TableOutcome::faulty_line,
                               TableOutcome::no_data}) {
    NotingHost host;
    Services io(host);
    auto state = std::make_unique<State>();
    const std::string path = "/\xe7\x94\xbb\xe9\x9d\xa2/KV_SHUT.TBL";  // UTF-8 "画面"
    path.copy(state->place.table_path, path.size());
    host.add_key(0);
    FakeSystem system;
    state->name = "launcher";
    report_table_error(io, system.all(), state->name, state->place, {outcome, 2, nullptr});
    EXPECT_EQ(host.unconverted, path);
    const std::string expected = outcome == TableOutcome::missing   ? missing_text(path)
                                 : outcome == TableOutcome::no_data ? no_data_text(path)
                                                                    : faulty_text(path, "2");
    EXPECT_EQ(host.output, "\x1b[2J" + expected + kPrompt);

    NotingHost english;
    english.font_glyphs = Glyphs::plain;
    Services english_io(english);
    english.add_key(0);
    report_table_error(english_io, system.all(), state->name, state->place, {outcome, 2, nullptr});
    EXPECT_EQ(english.unconverted, path) << "in the English message too";
  }
}

TEST(LauncherErrors, LineNumberBeyondIntIsWrittenWhole) {
  testing::ScriptedHost host;
  Services io(host);
  auto state = std::make_unique<State>();
  std::string path = "/t/KV_SHUT.TBL";
  path.copy(state->place.table_path, path.size());
  host.add_key(0);
  FakeSystem system;
  state->name = "launcher";
  EXPECT_EQ(report_table_error(io, system.all(), state->name, state->place, {TableOutcome::faulty_line, 3000000000ULL}), 1);
  EXPECT_EQ(host.output, "\x1b[2J" + faulty_text(path, "3000000000") + kPrompt);
  host.output.clear();
  host.add_key(0);
  host.font_glyphs = Glyphs::plain;
  report_table_error(io, system.all(), state->name, state->place, {TableOutcome::faulty_line, 3000000000ULL});
  EXPECT_EQ(host.output, "\x1b[2JThere is an error in line 3000000000 of " + path +
                             "...\r\nPress any key.\r\n\r\n");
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

// A table of `count` lines "echo N".
std::string numbered_table(int count) {
  std::string table;
  for (int i = 1; i <= count; ++i) table += "echo " + std::to_string(i) + "\n";
  return table;
}

TEST(LauncherPick, ClockAtMinuteAndSecondZeroRunsTheFirstLine) {
  for (int count : {1, 2, 7, 300, 32767, 32768}) {
    Launch launch(numbered_table(count), 0, 0);
    EXPECT_EQ(launch.go(), 0);
    EXPECT_EQ(launch.command(), "echo 1") << count << " lines";
  }
}

TEST(LauncherPick, TableOfOneLineAlwaysRunsIt) {
  for (int minute : {0, 17, 59}) {
    for (int second : {0, 1, 42, 59}) {
      Launch launch("scatter\n", minute, second);
      EXPECT_EQ(launch.go(), 0);
      EXPECT_EQ(launch.command(), "scatter");
    }
  }
}

TEST(LauncherPick, SeedIsMinutePlusSecond) {
  // Seeds 59 and 61 draw 10420 and 11328 first.
  struct Case {
    int minute, second;
    const char* command;
  };
  const Case cases[] = {{30, 29, "echo 421"}, {29, 30, "echo 421"}, {59, 2, "echo 329"}};
  for (const Case& c : cases) {
    Launch launch(numbered_table(1000), c.minute, c.second);
    launch.go();
    EXPECT_EQ(launch.command(), c.command) << c.minute << ":" << c.second;
  }
}

TEST(LauncherPick, MoreThan32768PiecesCountedWithoutWrapAndAllReachable) {
  const int count = 100000;
  std::string table = numbered_table(count);
  bool beyond_first_draw = false;
  for (int second = 0; second < 60; ++second) {
    Launch launch(table, 59, second);
    ASSERT_EQ(launch.go(), 0);
    ASSERT_EQ(launch.command(), "echo " + std::to_string(launch.state->choice.chosen));
    EXPECT_GE(launch.state->choice.chosen, 1u);
    EXPECT_LE(launch.state->choice.chosen, static_cast<std::uint64_t>(count));
    EXPECT_EQ(launch.state->reading.line_count, static_cast<std::uint64_t>(count));
    if (launch.state->choice.chosen > 32768) beyond_first_draw = true;
  }
  EXPECT_TRUE(beyond_first_draw);
}

TEST(LauncherRun, HandsTheLineOverWithoutItsLineFeed) {
  const std::string long_line = "echo " + std::string(200, 'z');
  struct Case {
    const char* name;
    std::string table;
    std::string command;
  };
  const Case cases[] = {
      {"line feed", "scatter\n", "scatter"},
      {"carriage return and line feed", "scatter\r\n", "scatter"},
      {"no line feed", "scatter", "scatter"},
      {"leading spaces and tabs kept", "  \tspiral x\n", "  \tspiral x"},
      {"tabs", "\t\t\n", "\t\t"},
      {"longer than a DOS command tail", long_line + "\n", long_line},
      {"shift-jis", "echo \x83\x65\x83\x58\x83\x67\n", "echo \x83\x65\x83\x58\x83\x67"},
  };
  for (const Case& c : cases) {
    Launch launch(c.table);
    EXPECT_EQ(launch.go(), 0) << c.name;
    EXPECT_EQ(launch.command(), c.command) << c.name;
    EXPECT_EQ(launch.system.commands.directory, "/opt/kv/bin/") << c.name;
    EXPECT_FALSE(launch.system.commands.open_while_running) << c.name << ": table still open";
    EXPECT_EQ(launch.host.output, "") << c.name << ": showed something";
    EXPECT_EQ(launch.host.keys_read, 0) << c.name;
  }
}

// A line longer than 255 bytes is a faulty line under its own number, so
// no part of it is run, not even a tail that looks like a command.
TEST(LauncherRun, LongLineIsAFaultNoPieceOfItIsRun) {
  const std::string comment = "# " + std::string(253, '-') + "touch victim\n";
  Launch launch("spiral\n" + comment + "duel\n", 0, 0);
  EXPECT_EQ(launch.go(), 1);
  EXPECT_EQ(launch.host.output, "\x1b[2J" + faulty_text(kTable, "2") + kPrompt);
  EXPECT_TRUE(launch.system.commands.ran.empty());
}

// Ended by a signal while its command ran, the launcher ends by that signal.
TEST(LauncherRun, SignalThatEndedTheWaitEndsTheLauncher) {
  Launch launch("scatter\n");
  launch.system.commands.signal_while_running = 15;
  EXPECT_EQ(launch.go(), 128 + 15);
  EXPECT_EQ(launch.system.commands.ended_by, 15);
  EXPECT_EQ(launch.command(), "scatter");
}

TEST(LauncherRun, InterpreterThatCannotStartIsAFailure) {
  Launch launch("scatter\n");
  launch.system.commands.interpreter_starts = false;
  EXPECT_NE(launch.go(), 0);
  EXPECT_EQ(launch.command(), "scatter");
  EXPECT_EQ(launch.host.output, "");
}

const std::string kPath = kTable;

// --check reports every faulty line, in English, then a summary; the
// status tells what a normal start would do. Nothing reaches the terminal.
TEST(LauncherCheck, EveryFaultWithItsNumberAndReason) {
  struct Case {
    const char* name;
    std::optional<std::string> table;  // nothing: no table file
    std::string report;
    int status;
  };
  const Case cases[] = {
      {"good", "spiral\r\nduel\n\t\tx\nab", kPath + ": 4 lines, 0 faulty, 0 warnings; a start runs one of its 4 lines\n", 0},
      {"one line", "spiral\n", kPath + ": 1 line, 0 faulty, 0 warnings; a start runs its one line\n", 0},
      {"faults of every kind",
       "spiral\n\n" + std::string(300, 'a') + "\n   \nduel\n" + std::string("sp\0al\n", 6) +
           std::string(255, 'b') + "\nbounce\nx",
       kPath + ":2: empty line\n" + kPath + ":3: line longer than 255 bytes\n" + kPath +
           ":4: line of spaces\n" + kPath + ":6: holds a NUL byte\n" + kPath +
           ":7: line longer than 255 bytes\n" + kPath + ":9: line of one byte\n" +
           kPath + ": 9 lines, 6 faulty, 0 warnings; a start shows the message that line 2 is faulty\n",
       1},
      {"missing", std::nullopt, kPath + ": cannot be opened: told why; a start shows the message that the table does not exist\n", 1},
      {"empty", "", kPath + ": holds no line\n" + kPath + ": 0 lines, 0 faulty, 0 warnings; a start shows the message that the table holds no data\n", 1},
      {"ctrl-z first", "\x1a" "spiral\n", kPath + ": holds no line\n" + kPath + ": 0 lines, 0 faulty, 0 warnings; a start shows the message that the table holds no data\n", 1},
      {"lines after ctrl-z unseen", "spiral\n\x1a\n\n", kPath + ": 1 line, 0 faulty, 0 warnings; a start runs its one line\n", 0},
  };
  for (const Case& c : cases) {
    Launch launch(c.table.value_or(""));
    if (!c.table) launch.system.table.path.clear();
    launch.system.commands.programs = {{"spiral", "duel", "bounce", "x", "ab"}};
    EXPECT_EQ(launch.go(Request::check), c.status) << c.name;
    EXPECT_EQ(launch.system.streams.out, c.report) << c.name;
    EXPECT_EQ(launch.system.streams.err, "") << c.name;
    EXPECT_EQ(launch.host.output, "") << c.name << ": touched the terminal";
    EXPECT_EQ(launch.host.keys_read, 0) << c.name;
    EXPECT_TRUE(launch.system.commands.ran.empty()) << c.name;
  }
}

// Warnings tell of what a start would run but the shell could not: a
// first word that is a plain name of no program, and a byte order mark at
// the start. They leave the verdict alone, and a start still runs the line.
TEST(LauncherCheck, WarningsNeitherFaultNorChangeTheStatus) {
  const std::string bom = "\xef\xbb\xbf";
  struct Case {
    const char* name;
    std::string table;
    std::string report;  // after the table's path on each line
    int status;
    std::vector<std::string> looked_up;
  };
  const Case cases[] = {
      {"no such program", "kv-no-such --x\n\t duel\n  kv-gone\n",
       ":1: warning: kv-no-such: no such program beside the launcher or in PATH\n"
       ":3: warning: kv-gone: no such program beside the launcher or in PATH\n"
       ": 3 lines, 0 faulty, 2 warnings; a start runs one of its 3 lines\n",
       0, {"kv-no-such", "duel", "kv-gone"}},
      {"byte order mark", bom + "spiral\nduel\n",
       ":1: warning: the table starts with a UTF-8 byte order mark, which becomes part of the "
       "first command\n: 2 lines, 0 faulty, 1 warning; a start runs one of its 2 lines\n",
       0, {"duel"}},
      {"beside a fault", "kv-no-such\n\n",
       ":1: warning: kv-no-such: no such program beside the launcher or in PATH\n:2: empty line\n"
       ": 2 lines, 1 faulty, 1 warning; a start shows the message that line 2 is faulty\n",
       1, {"kv-no-such"}},
      {"words the shell knows or cannot be looked up",
       "echo hi\nif true; then spiral; fi\nexec duel\nX=1 kv-a\n./kv-b\n/bin/kv-c\n$HOME/kv-d\n"
       "'kv-e'\nkv-g;duel\n{ kv-h; }\n:\n. ./x\ntrue\n",
       ": 13 lines, 0 faulty, 0 warnings; a start runs one of its 13 lines\n", 0, {}},
      {"lines that run nothing", "# kv-f\n\t\t\nduel # x\n \t# kv-g\n \t\n",
       ":1: warning: only a comment, so the line runs nothing; a cycle never picks it\n"
       ":2: warning: only blanks and tabs, so the line runs nothing; a cycle never picks it\n"
       ":4: warning: only a comment, so the line runs nothing; a cycle never picks it\n"
       ":5: warning: only blanks and tabs, so the line runs nothing; a cycle never picks it\n"
       ": 5 lines, 0 faulty, 4 warnings; a start runs one of its 5 lines, 4 of which run nothing\n",
       0, {"duel"}},
      {"each distinct word looked up once",
       "duel\nkv-gone\n" + [] {
             std::string many;
             for (int i = 0; i < 500; ++i) many += "duel -x\n  spiral\n";
             return many;
           }() +
           "kv-gone 2\n",
       ":2: warning: kv-gone: no such program beside the launcher or in PATH\n"
       ":1003: warning: kv-gone: no such program beside the launcher or in PATH\n"
       ": 1003 lines, 0 faulty, 2 warnings; a start runs one of its 1003 lines\n",
       0, {"duel", "kv-gone", "spiral"}},
  };
  for (const Case& c : cases) {
    Launch launch(c.table);
    launch.system.commands.programs = {{"spiral", "duel"}};
    EXPECT_EQ(launch.go(Request::check), c.status) << c.name;
    std::string expected;
    for (std::size_t at = 0; at < c.report.size();) {
      std::size_t end = c.report.find('\n', at) + 1;
      expected += kPath + c.report.substr(at, end - at);
      at = end;
    }
    EXPECT_EQ(launch.system.streams.out, expected) << c.name;
    EXPECT_EQ(launch.system.commands.looked_up, c.looked_up) << c.name;
  }
  Launch start("kv-no-such --x\n");
  start.system.commands.programs = std::vector<std::string>{};
  EXPECT_EQ(start.go(), 0);
  EXPECT_EQ(start.command(), "kv-no-such --x");
  EXPECT_TRUE(start.system.commands.looked_up.empty()) << "a start looks nothing up";
  for (const char* line : {"# spiral", "\t \t"}) {
    Launch nothing(std::string(line) + "\n");
    EXPECT_EQ(nothing.go(), 0) << line;
    EXPECT_EQ(nothing.command(), line) << "a start runs a line that runs nothing";
  }
}

// A report that cannot be written is a failure, said on standard error.
TEST(LauncherCheck, ReportThatCannotBeWrittenIsAnError) {
  for (Request request : {Request::check, Request::list}) {
    Launch launch("spiral\nduel\n");
    launch.system.streams.output_fails = true;
    EXPECT_EQ(launch.go(request), 1);
    EXPECT_EQ(launch.system.streams.err, "launcher: cannot write to standard output: told why\n");
  }
}

// --check and a normal start agree: the same verdict and the same first
// faulty line, which the Japanese message names.
TEST(LauncherCheck, AgreesWithANormalStart) {
  const std::string tables[] = {"a\n\nb\n   \n", std::string(256, 'z') + "\n\n", "ok\nx",
                                "ok\n", "", std::string(255, 'y'), std::string(255, 'y') + "\n"};
  for (const std::string& table : tables) {
    Launch check(table);
    Launch start(table);
    int check_status = check.go(Request::check);
    int start_status = start.go();
    EXPECT_EQ(check_status, start_status) << check.system.streams.out;
    if (start_status == 0) continue;
    auto colon = check.system.streams.out.find(kPath + ":");
    if (colon == std::string::npos || start.state->reading.line_count == 0) continue;
    std::string number = check.system.streams.out.substr(colon + kPath.size() + 1);
    number = number.substr(0, number.find(':'));
    EXPECT_EQ(start.host.output, "\x1b[2J" + faulty_text(kTable, number) + kPrompt);
  }
}

// --check's last line says in words what a start would do with the table,
// as its status says it to a script, and a start does just that: runs one
// of its lines (telling how many run nothing, and when a cycle would find
// nothing to run), or shows the message for the first faulty line, for a
// table that holds no line, or for one that cannot be opened.
TEST(LauncherCheck, SummarySaysWhatAStartDoes) {
  const std::string faulty = "; a start shows the message that line ";
  const std::string no_data = "; a start shows the message that the table holds no data\n";
  const std::string cycle_refuses = "; a cycle shows the message that the table holds no data\n";
  struct Case {
    const char* name;
    std::optional<std::string> table;  // nothing: no table file
    std::string last_line;             // after the table's path
    int status;
    std::string screen;                // what a start shows; "": it runs a line
  };
  const Case cases[] = {
      {"one line", "spiral\n", ": 1 line, 0 faulty, 0 warnings; a start runs its one line\n", 0,
       ""},
      {"several lines", "spiral\nduel\nbounce\n",
       ": 3 lines, 0 faulty, 0 warnings; a start runs one of its 3 lines\n", 0, ""},
      {"one of them runs nothing", "spiral\n# duel\n",
       ": 2 lines, 0 faulty, 1 warning; a start runs one of its 2 lines, 1 of which runs "
       "nothing\n",
       0, ""},
      {"two of them run nothing", "\t\nspiral\n# duel\n",
       ": 3 lines, 0 faulty, 2 warnings; a start runs one of its 3 lines, 2 of which run "
       "nothing\n",
       0, ""},
      {"its one line runs nothing", "# spiral\n",
       ": 1 line, 0 faulty, 1 warning; a start runs its one line, which runs nothing" +
           cycle_refuses,
       0, ""},
      {"every line runs nothing", "# spiral\n \t\n",
       ": 2 lines, 0 faulty, 2 warnings; a start runs one of its 2 lines, all of which run "
       "nothing" + cycle_refuses,
       0, ""},
      {"the first faulty line", "spiral\n\nduel\n   \n",
       ": 4 lines, 2 faulty, 0 warnings" + faulty + "2 is faulty\n", 1, faulty_text(kTable, "2")},
      {"a long line after good ones", "spiral\nduel\n" + std::string(300, 'a') + "\n",
       ": 3 lines, 1 faulty, 0 warnings" + faulty + "3 is faulty\n", 1, faulty_text(kTable, "3")},
      {"no line", "", ": 0 lines, 0 faulty, 0 warnings" + no_data, 1, no_data_text(kTable)},
      {"ctrl-z first", "\x1a" "spiral\n", ": 0 lines, 0 faulty, 0 warnings" + no_data, 1,
       no_data_text(kTable)},
      {"no table", std::nullopt,
       ": cannot be opened: told why; a start shows the message that the table does not exist\n",
       1, missing_text(kTable)},
  };
  for (const Case& c : cases) {
    Launch check(c.table.value_or(""));
    if (!c.table) check.system.table.path.clear();
    EXPECT_EQ(check.go(Request::check), c.status) << c.name;
    const std::string& out = check.system.streams.out;
    std::size_t last = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
    EXPECT_EQ(out.substr(last == std::string::npos ? 0 : last + 1), kPath + c.last_line)
        << c.name;

    Launch start(c.table.value_or(""));
    if (!c.table) start.system.table.path.clear();
    EXPECT_EQ(start.go(), c.status) << c.name;
    EXPECT_EQ(start.system.commands.ran.size(), c.screen.empty() ? 1u : 0u) << c.name;
    EXPECT_EQ(start.host.output, c.screen.empty() ? "" : "\x1b[2J" + c.screen + kPrompt)
        << c.name;

    if (c.status != 0) continue;
    // A cycle refuses a table whose lines all run nothing, as the line says.
    Launch cycle(*c.table);
    cycle.options.cycle = 60;
    cycle.system.commands.ends = {{true, 0, false, 0}};
    bool refused = c.last_line.find(cycle_refuses) != std::string::npos;
    EXPECT_EQ(cycle.go(), refused ? 1 : 0) << c.name;
    EXPECT_EQ(cycle.system.commands.ran.empty(), refused) << c.name;
  }
}

TEST(LauncherList, LinesAStartPicksFromNumberedAndUnconverted) {
  Launch launch("spiral\r\n  duel x\n\t\tbounce\n\x83\x58\x83\x4c\nab");
  EXPECT_EQ(launch.go(Request::list), 0);
  EXPECT_EQ(launch.system.streams.out,
            "     1  spiral\n     2    duel x\n     3  \t\tbounce\n     4  \x83\x58\x83\x4c\n"
            "     5  ab\n");
  EXPECT_EQ(launch.host.output, "");
  EXPECT_TRUE(launch.system.commands.ran.empty());

  Launch faulty("spiral\n\nduel\n");
  EXPECT_EQ(faulty.go(Request::list), 1);
  EXPECT_EQ(faulty.system.streams.out, kPath + ":2: empty line\n" + kPath + ": 3 lines, 1 faulty, 0 warnings; a start shows the message that line 2 is faulty\n");

  Launch missing("");
  missing.system.table.path.clear();
  EXPECT_EQ(missing.go(Request::list), 1);
  EXPECT_EQ(missing.system.streams.out, kPath + ": cannot be opened: told why; a start shows the message that the table does not exist\n");
}

TEST(LauncherRunLine, RunsLineNAsAStartRunsItsPick) {
  for (std::uint64_t n = 1; n <= 3; ++n) {
    Launch launch("spiral\r\nduel\n  bounce x");
    EXPECT_EQ(launch.go(Request::run_line, n), 0);
    const char* expected[] = {"spiral", "duel", "  bounce x"};
    EXPECT_EQ(launch.command(), expected[n - 1]);
    EXPECT_EQ(launch.system.commands.directory, "/opt/kv/bin/");
    EXPECT_FALSE(launch.system.commands.open_while_running);
    EXPECT_EQ(launch.host.output, "");
    EXPECT_EQ(launch.system.streams.out + launch.system.streams.err, "");
  }
  Launch signalled("spiral\n");
  signalled.system.commands.signal_while_running = 1;
  EXPECT_EQ(signalled.go(Request::run_line, 1), 129);
  EXPECT_EQ(signalled.system.commands.ended_by, 1);
}

// --run N ends with the line's status (128 + N after signal N, 127 when
// the interpreter cannot start); a start ends with 0 whatever the line did.
TEST(LauncherRunLine, EndsWithTheLineStatusWhereAStartGivesZero) {
  struct Case {
    const char* name;
    CommandEnd end;
    int run_status;
    int start_status;
  };
  const Case cases[] = {
      {"success", {true, 0, false, 0}, 0, 0},
      {"exit 3", {true, 0, false, 3}, 3, 0},
      {"not found", {true, 0, false, 127}, 127, 0},
      {"ended by SIGUSR1", {true, 0, false, 128 + SIGUSR1}, 128 + SIGUSR1, 0},
      {"no interpreter", {false, 0, false, 0}, 127, 127},
  };
  for (const Case& c : cases) {
    Launch run("spiral\n");
    run.system.commands.ends = {c.end};
    EXPECT_EQ(run.go(Request::run_line, 1), c.run_status) << c.name;
    Launch start("spiral\n");
    start.system.commands.ends = {c.end};
    EXPECT_EQ(start.go(), c.start_status) << c.name;
  }
}

TEST(LauncherRunLine, FaultyTableOrNoSuchLineIsReportedOnStandardError) {
  struct Case {
    const char* name;
    std::optional<std::string> table;
    std::uint64_t line;
    std::string report;
  };
  const Case cases[] = {
      {"faulty", "spiral\n \nduel\n", 1, kPath + ":2: line of spaces\n" + kPath + ": 3 lines, 1 faulty, 0 warnings; a start shows the message that line 2 is faulty\n"},
      {"beyond the last", "spiral\nduel\n", 3,
       kPath + ": has no line 3 (it holds 2 lines)\n"},
      {"zero", "spiral\n", 0, kPath + ": has no line 0 (it holds 1 line)\n"},
      {"missing", std::nullopt, 1, kPath + ": cannot be opened: told why; a start shows the message that the table does not exist\n"},
      {"empty", "", 1, kPath + ": holds no line\n" + kPath + ": 0 lines, 0 faulty, 0 warnings; a start shows the message that the table holds no data\n"},
  };
  for (const Case& c : cases) {
    Launch launch(c.table.value_or(""));
    if (!c.table) launch.system.table.path.clear();
    EXPECT_EQ(launch.go(Request::run_line, c.line), 1) << c.name;
    EXPECT_EQ(launch.system.streams.err, c.report) << c.name;
    EXPECT_EQ(launch.system.streams.out, "") << c.name;
    EXPECT_EQ(launch.host.output, "") << c.name;
    EXPECT_TRUE(launch.system.commands.ran.empty()) << c.name;
  }
}

// A cycle: each line runs for its time, then another is drawn, never the
// same one twice running. A line ending by itself with status 0 (a key)
// ends the cycle with 0; one that fails does not: the next line of the
// table runs, and only when every line has failed in a row, with no turn
// run to its end between, does the cycle end, with the last status.
TEST(LauncherCycle, GoesOnPastFailingLinesUntilEveryLineHasFailedInARow) {
  const CommandEnd cut{true, 0, true, 128 + 15};
  const CommandEnd key{true, 0, false, 0};
  auto failed = [](int status) { return CommandEnd{true, 0, false, status}; };
  const CommandEnd not_started{false, 0, false, 0};
  struct Case {
    const char* name;
    std::vector<CommandEnd> ends;
    int status;
    std::vector<std::string> commands;  // "" where any other line may run
  };
  const Case cases[] = {
      {"a key", {cut, cut, cut, key}, 0, {"echo 1", "", "", ""}},
      {"failures, then a key", {failed(127), failed(3), key}, 0, {"echo 1", "echo 2", "echo 3"}},
      {"every line fails in a row", {failed(127), failed(3), failed(5)}, 5,
       {"echo 1", "echo 2", "echo 3"}},
      {"a signal the launcher did not send", {failed(128 + 9), key}, 0, {"echo 1", "echo 2"}},
      {"a turn run to its end starts the count again",
       {failed(1), failed(1), cut, failed(2), failed(2), failed(4)}, 4,
       {"echo 1", "echo 2", "echo 3", "", "", ""}},
      {"the interpreter cannot start", {not_started, not_started, not_started}, 127,
       {"echo 1", "echo 2", "echo 3"}},
  };
  for (const Case& c : cases) {
    Launch launch(numbered_table(3), 0, 0);
    launch.options.cycle = 300;
    launch.system.commands.ends = c.ends;
    launch.system.commands.ends.push_back({true, 0, false, 99});  // a turn too many
    EXPECT_EQ(launch.go(), c.status) << c.name;
    ASSERT_EQ(launch.system.commands.ran.size(), c.commands.size()) << c.name;
    for (std::size_t i = 0; i < c.commands.size(); ++i) {
      if (!c.commands[i].empty()) {
        EXPECT_EQ(launch.system.commands.ran[i], c.commands[i]) << c.name << i;
      }
      if (i > 0) {
        EXPECT_NE(launch.system.commands.ran[i], launch.system.commands.ran[i - 1]) << c.name;
      }
    }
    EXPECT_EQ(launch.system.commands.limits, std::vector<unsigned>(c.commands.size(), 300)) << c.name;
    EXPECT_EQ(launch.host.output, "") << c.name;
  }
}

// In a table some of whose lines run nothing, a run of failures goes from
// one line that runs a command to the next, and every such line failing
// in a row ends the cycle: the lines that run nothing are not waited for.
TEST(LauncherCycle, FailuresInARowCountOnlyTheLinesThatRunACommand) {
  Launch launch("# echo 0\necho 1\n \t\necho 3\n# echo 4\n", 0, 0);
  launch.options.cycle = 300;
  launch.system.commands.ends = {{true, 0, false, 1}, {true, 0, false, 2}, {true, 0, false, 99}};
  EXPECT_EQ(launch.go(), 2);
  std::vector<std::string> run = launch.system.commands.ran;
  std::sort(run.begin(), run.end());
  EXPECT_EQ(run, (std::vector<std::string>{"echo 1", "echo 3"}));
}

// What failed is told on standard error once the terminal is handed back:
// each line once, with its last status, how often it failed and how to
// run it alone; beyond the lines told one by one, how many more turns
// failed.
TEST(LauncherCycle, FailuresToldOnceAtTheEnd) {
  const CommandEnd cut{true, 0, true, 128 + 15};
  Launch launch("spiral\nsprial\n", 0, 0);
  launch.options.cycle = 60;
  launch.options.name = "kv-launcher";
  launch.system.commands.ends = {cut, {true, 0, false, 127}, cut, {true, 0, false, 2}, {true, 0, false, 0}};
  EXPECT_EQ(launch.go(), 0);
  EXPECT_EQ(launch.system.commands.ran,
            (std::vector<std::string>{"spiral", "sprial", "spiral", "sprial", "spiral"}));
  EXPECT_EQ(launch.system.streams.err,
            "kv-launcher: line 2 of /opt/kv/bin/KV_SHUT.TBL failed with status 2 (2 times); "
            "run 'kv-launcher --run 2'\n");
  EXPECT_EQ(launch.system.hold.holds, "hold run run run run run own");

  // A path with bytes that act on a terminal, or that a shell splits, is
  // quoted in the line and in the command to paste.
  Launch quoted("sprial\n", 0, 0);
  quoted.options.cycle = 60;
  quoted.options.table = "/tmp/my \x1b]0;x\a.tbl";
  quoted.system.table.path = quoted.options.table;
  quoted.system.commands.ends = {{true, 0, false, 127}};
  EXPECT_EQ(quoted.go(), 127);
  EXPECT_EQ(quoted.system.streams.err,
            "launcher: line 1 of $'/tmp/my \\e]0;x\\a.tbl' failed with status 127; "
            "run launcher --table=$'/tmp/my \\e]0;x\\a.tbl' --run 1\n");

  Launch many(numbered_table(20), 0, 0);
  many.options.cycle = 60;
  many.options.table = "/home/u/my.tbl";
  many.system.table.path = "/home/u/my.tbl";
  many.system.commands.ends.assign(20, {true, 0, false, 1});
  EXPECT_EQ(many.go(), 1);
  EXPECT_EQ(many.system.commands.ran.size(), 20u);
  std::string told;
  for (int line = 1; line <= 16; ++line) {
    told += "launcher: line " + std::to_string(line) +
            " of /home/u/my.tbl failed with status 1; run 'launcher --table=/home/u/my.tbl --run " +
            std::to_string(line) + "'\n";
  }
  EXPECT_EQ(many.system.streams.err, told + "launcher: and 4 failed turns of other lines\n");
}

// The terminal is held from the first turn to the last and handed back
// once: as its own end after a key, a failure or an orderly signal (the
// system's terminal then cleans the screen or, keeping the last frame,
// leaves the cursor on the last row), and cut off after a hang-up or
// before a table error's message (which clears the screen itself). A
// start and --run hold nothing.
TEST(LauncherCycle, HoldsTheTerminalFromFirstTurnToLast) {
  const CommandEnd cut{true, 0, true, 128 + 15};
  struct Case {
    const char* name;
    std::vector<CommandEnd> ends;
    std::string holds;
  };
  const Case cases[] = {
      {"a key", {cut, {true, 0, false, 0}}, "hold run run own"},
      {"every line failed", {{true, 0, false, 1}, {true, 0, false, 1}}, "hold run run own"},
      {"SIGTERM", {cut, {true, SIGTERM, false, 0}}, "hold run run own"},
      {"SIGHUP", {cut, {true, SIGHUP, false, 0}}, "hold run run cut"},
  };
  for (const Case& c : cases) {
    Launch launch("spiral\nduel\n", 0, 0);
    launch.options.cycle = 10;
    launch.system.commands.ends = c.ends;
    launch.go();
    EXPECT_EQ(launch.system.hold.holds, c.holds) << c.name;
  }

  Launch broken("spiral\nduel\n", 0, 0);
  broken.options.cycle = 10;
  broken.system.commands.ends = {cut};
  broken.system.commands.tables_after = {"spiral\n\n"};
  EXPECT_EQ(broken.go(), 1);
  EXPECT_EQ(broken.system.hold.holds, "hold run cut");

  for (Request request : {Request::start, Request::run_line}) {
    Launch plain("spiral\n");
    plain.go(request, 1);
    EXPECT_EQ(plain.system.hold.holds, "");
  }
}

// Over many turns every other line comes up, each about as often; a table
// of one line runs it again and again.
TEST(LauncherCycle, NextLineIsAnyOtherAtRandom) {
  const CommandEnd cut{true, 0, true, 128 + 15};
  Launch launch(numbered_table(4), 0, 0);
  launch.options.cycle = 60;
  launch.system.commands.ends.assign(4000, cut);
  launch.system.commands.ends.push_back({true, 0, false, 0});
  EXPECT_EQ(launch.go(), 0);
  std::map<std::string, int> runs;
  for (std::size_t i = 1; i < launch.system.commands.ran.size(); ++i) {
    ASSERT_NE(launch.system.commands.ran[i], launch.system.commands.ran[i - 1]) << i;
    ++runs[launch.system.commands.ran[i]];
  }
  ASSERT_EQ(runs.size(), 4u);
  for (const auto& [command, count] : runs) EXPECT_GT(count, 800) << command;

  Launch one("spiral\n");
  one.options.cycle = 60;
  one.system.commands.ends = {cut, cut, {true, 0, false, 0}};
  EXPECT_EQ(one.go(), 0);
  EXPECT_EQ(one.system.commands.ran, (std::vector<std::string>{"spiral", "spiral", "spiral"}));
}

// Each turn reads the table anew: an edit shows at the next turn, and a
// table gone faulty meanwhile is shown as a start shows it. A signal that
// ends the wait ends the launcher and the cycle.
TEST(LauncherCycle, TableReadAnewEachTurnAndASignalEndsIt) {
  const CommandEnd cut{true, 0, true, 128 + 15};
  Launch edited("spiral\n", 0, 0);
  edited.options.cycle = 10;
  edited.system.commands.ends = {cut, {true, 0, false, 0}};
  edited.system.commands.tables_after = {"duel\n"};
  EXPECT_EQ(edited.go(), 0);
  EXPECT_EQ(edited.system.commands.ran, (std::vector<std::string>{"spiral", "duel"}));

  Launch broken("spiral\nduel\n", 0, 0);
  broken.options.cycle = 10;
  broken.system.commands.ends = {cut};
  broken.system.commands.tables_after = {"spiral\n\n"};
  EXPECT_EQ(broken.go(), 1);
  EXPECT_EQ(broken.system.commands.ran.size(), 1u);
  EXPECT_EQ(broken.host.output, "\x1b[2J" + faulty_text(kTable, "2") + kPrompt);

  Launch signalled("spiral\nduel\n", 0, 0);
  signalled.options.cycle = 10;
  signalled.system.commands.ends = {cut, {true, 1, false, 0}};
  EXPECT_EQ(signalled.go(), 129);
  EXPECT_EQ(signalled.system.commands.ended_by, 1);
  EXPECT_EQ(signalled.system.commands.ran.size(), 2u);
}

// A cycle never draws a line that runs nothing (a comment, blanks and
// tabs); a table with no other line is told as one without data.
TEST(LauncherCycle, NeverPicksALineThatRunsNothing) {
  const CommandEnd cut{true, 0, true, 128 + 15};
  Launch launch("# a\nspiral\n\t \nduel\n  # b\nbounce\n", 0, 0);
  launch.options.cycle = 60;
  launch.system.commands.ends.assign(600, cut);
  launch.system.commands.ends.push_back({true, 0, false, 0});
  EXPECT_EQ(launch.go(), 0);
  std::map<std::string, int> runs;
  for (std::size_t i = 0; i < launch.system.commands.ran.size(); ++i) {
    if (i > 0) {
      ASSERT_NE(launch.system.commands.ran[i], launch.system.commands.ran[i - 1]) << i;
    }
    ++runs[launch.system.commands.ran[i]];
  }
  ASSERT_EQ(runs.size(), 3u);
  for (const auto& [command, count] : runs) EXPECT_GT(count, 150) << command;

  Launch one("# a\nspiral\n\t\n", 0, 0);
  one.options.cycle = 60;
  one.system.commands.ends = {cut, cut, {true, 0, false, 0}};
  EXPECT_EQ(one.go(), 0);
  EXPECT_EQ(one.system.commands.ran, (std::vector<std::string>{"spiral", "spiral", "spiral"}));

  Launch nothing("# spiral\n\t\n", 0, 0);
  nothing.options.cycle = 60;
  EXPECT_EQ(nothing.go(), 1);
  EXPECT_TRUE(nothing.system.commands.ran.empty());
  EXPECT_EQ(nothing.host.output, "\x1b[2J" + no_data_text(kTable) + kPrompt);
  EXPECT_EQ(nothing.system.streams.err,
            "launcher: no data in " + std::string(kTable) +
                ": every line is a comment or blank, so a cycle runs nothing; run "
                "'launcher --check'\n");
}

TEST(LauncherCycle, SecondsAreDecimalDigitsUpToADay) {
  unsigned seconds = 7;
  EXPECT_TRUE(parse_cycle_seconds("0", seconds));
  EXPECT_EQ(seconds, 0u);
  EXPECT_TRUE(parse_cycle_seconds("86400", seconds));
  EXPECT_EQ(seconds, 86400u);
  for (const char* bad : {"", "86401", "5s", "-1", " 5", "1.5", "99999999999999999999"}) {
    EXPECT_FALSE(parse_cycle_seconds(bad, seconds)) << bad;
  }
}

TEST(LauncherRunLine, LineNumberIsDecimalDigitsOnly) {
  std::uint64_t line = 0;
  EXPECT_TRUE(parse_line_number("7", line));
  EXPECT_EQ(line, 7u);
  EXPECT_TRUE(parse_line_number("18446744073709551615", line));
  EXPECT_EQ(line, UINT64_MAX);
  for (const char* bad : {"", "x", "-1", "+1", " 1", "1 ", "0x10", "18446744073709551616"}) {
    EXPECT_FALSE(parse_line_number(bad, line)) << bad;
  }
  EXPECT_FALSE(parse_line_number(nullptr, line));
}

}  // namespace
}  // namespace kv::launcher
