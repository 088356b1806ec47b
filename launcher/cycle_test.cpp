// --cycle: line after line, the terminal held, failures told at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "launcher/launch_fixture.h"

namespace kv::launcher {
namespace {

using namespace fakes;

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
    launch.invocation.cycle = 300;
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
  launch.invocation.cycle = 300;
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
  launch.invocation.cycle = 60;
  launch.invocation.name = "kv-launcher";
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
  quoted.invocation.cycle = 60;
  quoted.invocation.table = "/tmp/my \x1b]0;x\a.tbl";
  quoted.system.table.path = quoted.invocation.table;
  quoted.system.commands.ends = {{true, 0, false, 127}};
  EXPECT_EQ(quoted.go(), 127);
  EXPECT_EQ(quoted.system.streams.err,
            "launcher: line 1 of $'/tmp/my \\e]0;x\\a.tbl' failed with status 127; "
            "run launcher --table=$'/tmp/my \\e]0;x\\a.tbl' --run 1\n");

  Launch many(numbered_table(20), 0, 0);
  many.invocation.cycle = 60;
  many.invocation.table = "/home/u/my.tbl";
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
    launch.invocation.cycle = 10;
    launch.system.commands.ends = c.ends;
    launch.go();
    EXPECT_EQ(launch.system.hold.holds, c.holds) << c.name;
  }

  Launch broken("spiral\nduel\n", 0, 0);
  broken.invocation.cycle = 10;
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
  launch.invocation.cycle = 60;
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
  one.invocation.cycle = 60;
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
  edited.invocation.cycle = 10;
  edited.system.commands.ends = {cut, {true, 0, false, 0}};
  edited.system.commands.tables_after = {"duel\n"};
  EXPECT_EQ(edited.go(), 0);
  EXPECT_EQ(edited.system.commands.ran, (std::vector<std::string>{"spiral", "duel"}));

  Launch broken("spiral\nduel\n", 0, 0);
  broken.invocation.cycle = 10;
  broken.system.commands.ends = {cut};
  broken.system.commands.tables_after = {"spiral\n\n"};
  EXPECT_EQ(broken.go(), 1);
  EXPECT_EQ(broken.system.commands.ran.size(), 1u);
  EXPECT_EQ(broken.host.output, "\x1b[2J" + faulty_text(kTable, "2") + kPrompt);

  Launch signalled("spiral\nduel\n", 0, 0);
  signalled.invocation.cycle = 10;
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
  launch.invocation.cycle = 60;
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
  one.invocation.cycle = 60;
  one.system.commands.ends = {cut, cut, {true, 0, false, 0}};
  EXPECT_EQ(one.go(), 0);
  EXPECT_EQ(one.system.commands.ran, (std::vector<std::string>{"spiral", "spiral", "spiral"}));

  Launch nothing("# spiral\n\t\n", 0, 0);
  nothing.invocation.cycle = 60;
  EXPECT_EQ(nothing.go(), 1);
  EXPECT_TRUE(nothing.system.commands.ran.empty());
  EXPECT_EQ(nothing.host.output, "\x1b[2J" + no_data_text(kTable) + kPrompt);
  EXPECT_EQ(nothing.system.streams.err,
            "launcher: no data in " + std::string(kTable) +
                ": every line is a comment or blank, so a cycle runs nothing; run "
                "'launcher --check'\n");
}

}  // namespace
}  // namespace kv::launcher
