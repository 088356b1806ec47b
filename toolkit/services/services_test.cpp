// The services over the scripted host: generator, waits, output paths, keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness/scripted_host.h"
#include "toolkit/services/services.h"

namespace kv {
namespace {

std::vector<int> draw(Services& io, int count) {
  std::vector<int> values;
  for (int i = 0; i < count; ++i) values.push_back(io.random_next());
  return values;
}

TEST(Random, SequencesFromStateOneAndAfterSeeds) {
  testing::ScriptedHost host;
  Services io(host);
  EXPECT_EQ(draw(io, 8), (std::vector<int>{16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419}));
  io.random_seed(0);
  EXPECT_EQ(draw(io, 5), (std::vector<int>{0, 21468, 9988, 22117, 3498}));
  io.random_seed(1);
  EXPECT_EQ(draw(io, 2), (std::vector<int>{16838, 5758}));
  io.random_seed(0x10000);  // only the low 16 bits of a seed count
  EXPECT_EQ(io.random_next(), 0);
}

TEST(Random, ValuesStayWithin15Bits) {
  testing::ScriptedHost host;
  Services io(host);
  io.random_seed(3481);
  for (int i = 0; i < 100000; ++i) {
    int v = io.random_next();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 32767);
  }
}

// random_below(n): one value, reduced, up to n = 32768 (so every period
// draw is random_next() % n); above that the values are the digits of base
// 32768, most significant first, as many as n needs and at most four.
TEST(Random, BelowTakesAsManyDigitsOfBase32768AsItNeeds) {
  struct Case {
    std::uint64_t n;
    int digits;
  };
  const Case cases[] = {
      {1, 1},          {2, 1},           {1920, 1},        {32768, 1},
      {32769, 2},      {60000, 2},       {999 * 999, 2},   {1ull << 30, 2},
      {(1ull << 30) + 1, 3}, {1ull << 45, 3}, {(1ull << 45) + 1, 4}, {UINT64_MAX, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n));
    testing::ScriptedHost host;
    Services io(host);
    Services replay(host);
    io.random_seed(77);
    replay.random_seed(77);
    for (int i = 0; i < 50; ++i) {
      std::uint64_t value = 0;
      for (int d = 0; d < c.digits; ++d) {
        value = value * 32768 + static_cast<std::uint64_t>(replay.random_next());
      }
      ASSERT_EQ(io.random_below(c.n), value % c.n);
    }
    EXPECT_EQ(io.random_next(), replay.random_next()) << "drew more values than its digits";
  }
}

// The seed from the clock is second x minute; the hour and the hundredths
// play no part, and the clock is read once.
TEST(Random, SeedFromClockIsSecondTimesMinute) {
  struct Case {
    int hour, minute, second, hundredths;
    unsigned seed;
  };
  const Case cases[] = {{13, 3, 5, 50, 15},  {0, 5, 3, 0, 15},  {23, 59, 59, 99, 3481},
                        {9, 0, 37, 12, 0},   {9, 27, 0, 12, 0}, {9, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    testing::ScriptedHost host;
    host.set_time(c.hour, c.minute, c.second, c.hundredths);
    host.tick_per_reading = 100;
    Services io(host);
    Services seeded(host);
    io.seed_from_clock();
    seeded.random_seed(c.seed);
    EXPECT_EQ(draw(io, 5), draw(seeded, 5)) << c.minute << ":" << c.second;
    EXPECT_EQ(host.clock_readings, 1);
  }
}

struct WaitCase {
  const char* name;
  int n;
  int start_minute, start_second, start_hundredths;
  int end_minute, end_second;  // the first reading that ends the wait
};

TEST(WaitSeconds, EndsAtTheFirstReadingWhoseSecondsMovedOnByN) {
  const WaitCase cases[] = {
      {"zero returns after one more reading", 0, 4, 30, 50, 4, 30},
      {"one from 10.99 ends at second 11", 1, 0, 10, 99, 0, 11},
      {"three from 58 ends at second 01", 3, 7, 58, 0, 8, 1},
      {"one from 59.00 ends at second 00", 1, 7, 59, 0, 8, 0},
  };
  for (const auto& c : cases) {
    testing::ScriptedHost host;
    Services io(host);
    host.set_time(12, c.start_minute, c.start_second, c.start_hundredths);
    io.wait_seconds(c.n);
    // The clock shows the reading that ended the wait (it does not tick by itself).
    EXPECT_EQ(host.now.minute, c.end_minute) << c.name;
    EXPECT_EQ(host.now.second, c.end_second) << c.name;
    EXPECT_EQ(host.now.hundredths, c.n == 0 ? c.start_hundredths : 0) << c.name;
    if (c.n == 0) {
      EXPECT_EQ(host.clock_readings, 2) << c.name;
    }
  }
}

TEST(Output, PutTextIsUntranslatedAndThePrintTranslatesNewlines) {
  testing::ScriptedHost host;
  Services io(host);
  io.put_text("");
  EXPECT_EQ(host.output, "");
  io.put_text("\n");
  EXPECT_EQ(host.output, "\n");
  host.output.clear();
  io.print("\n");
  EXPECT_EQ(host.output, "\r\n");
  host.output.clear();
  io.print("%c|%s|%d|%d|%d|100%%\n", '@', "a\nb", 7, -32768, 32767);
  EXPECT_EQ(host.output, "@|a\r\nb|7|-32768|32767|100%\r\n");
  host.output.clear();
  io.put_line("\x83\x65\n");  // Shift-JIS text passes unchanged; the line gets a second newline
  EXPECT_EQ(host.output, "\x83\x65\r\n\r\n");
  host.output.clear();
  io.print("%c", 0xA5);
  EXPECT_EQ(host.output, "\xA5");
}

TEST(Keyboard, PollLeavesTheKeyAndReadConsumesOne) {
  testing::ScriptedHost host;
  Services io(host);
  host.add_key(0, 'a');
  host.add_key(0, 'b');
  EXPECT_TRUE(io.key_pressed());
  EXPECT_TRUE(io.key_pressed());
  EXPECT_EQ(io.read_key(), 'a');
  EXPECT_EQ(io.read_key(), 'b');
  EXPECT_FALSE(io.key_pressed());
}

TEST(WaitSeconds, AKeyOrAResizeWaitingEndsTheWaitAtOnce) {
  for (bool resize : {false, true}) {
    testing::ScriptedHost host;
    Services io(host);
    host.set_time(12, 0, 10);
    if (resize) {
      host.add_resize(0, {30, 100});
    } else {
      host.add_key(0);
    }
    EXPECT_TRUE(io.key_pressed());
    io.wait_seconds(3);
    EXPECT_EQ(host.now.second, 10) << "no time passed";
    EXPECT_EQ(host.clock_waits, 1);
    EXPECT_EQ(host.output, "") << "a wait writes nothing";
  }
}

TEST(Screen, SizeTakenAtStartAndOnlyInStartOver) {
  testing::ScriptedHost host({50, 200});
  Services io(host);
  EXPECT_EQ(io.rows(), 50);
  EXPECT_EQ(io.columns(), 200);
  host.add_resize(2, {20, 60});
  host.add_resize(2, {21, 61});  // two in quick succession: the last one counts
  host.add_key(5);
  EXPECT_FALSE(io.key_pressed());
  EXPECT_FALSE(io.key_pressed());
  EXPECT_TRUE(io.key_pressed());
  EXPECT_EQ(io.columns(), 200) << "the size stays until the program starts over";
  EXPECT_TRUE(io.start_over());
  EXPECT_EQ(io.rows(), 21);
  EXPECT_EQ(io.columns(), 61);
  io.wait_for_event();  // blocks until the key
  EXPECT_TRUE(io.key_pressed());
  EXPECT_FALSE(io.start_over()) << "a key ends the program";
  EXPECT_EQ(io.read_key(), 'x');
  EXPECT_EQ(host.waits_without_event, 0);
}

TEST(Screen, AKeyWinsOverAResizeAndHugeScreensAreCapped) {
  testing::ScriptedHost host({2000, 5000});
  Services io(host);
  EXPECT_EQ(io.rows(), kMostScreenRows);
  EXPECT_EQ(io.columns(), kMostScreenColumns);
  host.add_resize(0, {24, 80});
  host.add_key(0);
  EXPECT_TRUE(io.key_pressed());
  EXPECT_FALSE(io.start_over());
  EXPECT_EQ(io.rows(), 24) << "the new size is taken all the same";
}

}  // namespace
}  // namespace kv
