// The reports of --check and --list, on standard output, never the terminal.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/launch_fixture.h"

namespace kv::launcher {
namespace {

using namespace fakes;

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
    cycle.invocation.cycle = 60;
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

}  // namespace
}  // namespace kv::launcher
