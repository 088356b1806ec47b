// The run of a start and of --run N: what is handed to the interpreter,
// and how the status follows.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

#include "launcher/launch_fixture.h"

namespace kv::launcher {
namespace {

using namespace fakes;

// Every table here holds a single line, so the random draw has one possible outcome and the
// command can be compared exactly.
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
    // command() gives the text only when exactly one command ran; with none or several it gives a
    // count such as "<2 commands>", so this also fails on a repeated run.
    EXPECT_EQ(launch.command(), c.command) << c.name;
    EXPECT_EQ(launch.system.commands.directory, "/opt/kv/bin/") << c.name;
    EXPECT_FALSE(launch.system.commands.open_while_running) << c.name << ": table still open";
    EXPECT_EQ(launch.host.output, "") << c.name << ": showed something";
    // The fixture has queued a 'q', so a launcher that waited for a key would find one and the
    // count would rise.
    EXPECT_EQ(launch.host.keys_read, 0) << c.name;
  }
}

// A line longer than 255 bytes is a faulty line under its own number, so
// no part of it is run, not even a tail that looks like a command.
TEST(LauncherRun, LongLineIsAFaultNoPieceOfItIsRun) {
  // The "# " and 253 dashes fill exactly 255 bytes, so "touch victim" begins at byte 256: a reader
  // that cut the line at the limit would take it for a line of its own.
  const std::string comment = "# " + std::string(253, '-') + "touch victim\n";
  Launch launch("spiral\n" + comment + "duel\n", 0, 0);
  EXPECT_EQ(launch.go(), 1);
  EXPECT_EQ(launch.host.output, "\x1b[2J" + faulty_text(kTable, "2") + kPrompt);
  // The good lines on either side are not run either: one fault anywhere refuses the whole table.
  EXPECT_TRUE(launch.system.commands.ran.empty());
}

// Ended by a signal while its command ran, the launcher ends by that signal.
TEST(LauncherRun, SignalThatEndedTheWaitEndsTheLauncher) {
  Launch launch("scatter\n");
  launch.system.commands.signal_while_running = 15;
  // A start turns a finished command into 0, so 143 has to come through the branch of start()
  // where run_chosen_line() returns false and leaves its own status.
  EXPECT_EQ(launch.go(), 128 + 15);
  EXPECT_EQ(launch.system.commands.ended_by, 15);
  EXPECT_EQ(launch.command(), "scatter");
}

TEST(LauncherRun, InterpreterThatCannotStartIsAFailure) {
  Launch launch("scatter\n");
  launch.system.commands.interpreter_starts = false;
  EXPECT_NE(launch.go(), 0);
  // The fake records the command even though the interpreter does not start, which shows that the
  // failure came at the hand-over and not earlier.
  EXPECT_EQ(launch.command(), "scatter");
  EXPECT_EQ(launch.host.output, "");
}

TEST(LauncherRunLine, RunsLineNAsAStartRunsItsPick) {
  for (std::uint64_t n = 1; n <= 3; ++n) {
    // The three lines end in CR LF, in LF and at the end of the table, so each ending is met by a
    // line chosen by number.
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
  // In the SIGUSR1 case the signal ended the command, not the launcher, so a start still gives 0,
  // unlike a signal that reaches the launcher during the wait.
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
    // Missing and empty both arrive here with no bytes; only the cleared path makes the table one
    // that cannot be opened.
    if (!c.table) launch.system.table.path.clear();
    EXPECT_EQ(launch.go(Request::run_line, c.line), 1) << c.name;
    EXPECT_EQ(launch.system.streams.err, c.report) << c.name;
    EXPECT_EQ(launch.system.streams.out, "") << c.name;
    EXPECT_EQ(launch.host.output, "") << c.name;
    EXPECT_TRUE(launch.system.commands.ran.empty()) << c.name;
  }
}

}  // namespace
}  // namespace kv::launcher
