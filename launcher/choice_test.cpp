// Which line a start draws, and a table that changed between the passes.
#include <gtest/gtest.h>

#include <string>

#include "launcher/launch_fixture.h"

namespace kv::launcher {
namespace {

using namespace fakes;

TEST(LauncherErrors, ChangedTableBetweenThePassesRunsNothing) {
  Launch shorter("spiral\nduel\n", 0, 1);  // seed 1 draws 16838: the first line
  // The fake table swaps in these bytes when it is rewound, so the first pass counts two lines and
  // the second finds an empty table.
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

TEST(LauncherPick, ClockAtMinuteAndSecondZeroRunsTheFirstLine) {
  // The counts reach both sides of 32767, where a draw of 15 bits would run out.
  for (int count : {1, 2, 7, 300, 32767, 32768}) {
    Launch launch(numbered_table(count), 0, 0);
    EXPECT_EQ(launch.go(), 0);
    EXPECT_EQ(launch.command(), "echo 1") << count << " lines";
  }
}

// With a single line random_below(1) can only give 0, so the seed does not matter.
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
    // Minute 59 with seconds 0 to 59 gives sixty different seeds, 59 to 118.
    Launch launch(table, 59, second);
    ASSERT_EQ(launch.go(), 0);
    // Line N of the numbered table is "echo N", which ties the command run to the number chosen.
    ASSERT_EQ(launch.command(), "echo " + std::to_string(launch.state->choice.chosen));
    EXPECT_GE(launch.state->choice.chosen, 1u);
    EXPECT_LE(launch.state->choice.chosen, static_cast<std::uint64_t>(count));
    EXPECT_EQ(launch.state->reading.line_count, static_cast<std::uint64_t>(count));
    if (launch.state->choice.chosen > 32768) beyond_first_draw = true;
  }
  EXPECT_TRUE(beyond_first_draw);
}

}  // namespace
}  // namespace kv::launcher
