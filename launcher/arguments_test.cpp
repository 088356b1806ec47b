// The values of --cycle and --run, read strictly.
#include <gtest/gtest.h>

#include <cstdint>

#include "launcher/arguments.h"

namespace kv::launcher {
namespace {

TEST(LauncherCycle, SecondsAreDecimalDigitsUpToADay) {
  // Starts at neither expected value, so that reading "0" shows a real write.
  unsigned seconds = 7;
  EXPECT_TRUE(parse_cycle_seconds("0", seconds));
  EXPECT_EQ(seconds, 0u);
  EXPECT_TRUE(parse_cycle_seconds("86400", seconds));
  EXPECT_EQ(seconds, 86400u);
  // 86401 is one past the limit, while the twenty nines overflow 64 bits and are refused before
  // the limit is compared.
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
  // The last value is UINT64_MAX + 1, refused only at its final digit.
  for (const char* bad : {"", "x", "-1", "+1", " 1", "1 ", "0x10", "18446744073709551616"}) {
    EXPECT_FALSE(parse_line_number(bad, line)) << bad;
  }
  // Null is refused before the text is read.
  EXPECT_FALSE(parse_line_number(nullptr, line));
}

}  // namespace
}  // namespace kv::launcher
