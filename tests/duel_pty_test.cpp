// The built duel on a real pseudo-terminal: a key ends it with status 0 and
// the terminal as it was; a UTF-8 terminal gets the call and the burst's dot
// as half-width katakana.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <string_view>

#include "tests/support/pty_session.h"
#include "tests/support/screen_model.h"

namespace kv::testing {
namespace {

using namespace std::chrono_literals;

std::string duel() { return bin_dir() + "/duel"; }

const std::string call_utf8 = "\xEF\xBE\x8E\xEF\xBE\x9F \xEF\xBE\x9D";
const std::string middle_dot_utf8 = "\xEF\xBD\xA5";

TEST(DuelPty, KeyTypedAheadEndsItRightAfterTheWipe) {
  PtySession session(duel(), {.environment = {"KV_PACE=0", "KV_ENCODING=utf-8"},
                              .typed_ahead = "kz"});
  auto status = session.wait(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  EXPECT_EQ(session.unread_input(), "z");
  ScreenModel screen;
  screen.fill('Q');
  screen.feed_utf8(session.output());
  for (int row = 1; row <= 24; ++row) {
    EXPECT_EQ(screen.row_text(row), std::string(80, ' ')) << "row " << row;
  }
}

// A meeting comes after some seconds of walking, and a key is seen only
// between steps, which may hold a three-second call: the limits are generous.
TEST(DuelPty, Utf8MeetingThenAKeyEndsIt) {
  PtySession session(duel(), {.environment = {"KV_PACE=0", "KV_ENCODING=utf-8"}});
  ASSERT_TRUE(session.read_until(
      [](const std::string& out) {
        std::size_t at = out.find(call_utf8);
        return at != std::string::npos && out.find(middle_dot_utf8, at) != std::string::npos;
      },
      120s))
      << "no decided meeting";
  EXPECT_FALSE(same_modes(session.modes_before(), session.modes_now()));
  session.type("qz");
  auto status = session.wait(60s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  EXPECT_EQ(session.unread_input(), "z");

  // Up to the end of the first call, placed by the cursor move just before
  // it: four cells, one character each.
  const std::string& out = session.output();
  std::size_t at = out.find(call_utf8);
  std::size_t move = out.rfind("\x1b[", at);
  ASSERT_EQ(out.substr(move + 7, 1), "H");
  int row = std::stoi(out.substr(move + 2, 2));
  int column = std::stoi(out.substr(move + 5, 2));
  ScreenModel screen;
  screen.fill('Q');
  screen.feed_utf8(std::string_view(out).substr(0, at + call_utf8.size()));
  const char* want[] = {"\xEF\xBE\x8E", "\xEF\xBE\x9F", " ", "\xEF\xBE\x9D"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(screen.cell(row, column + i).text, want[i]) << i;
    EXPECT_EQ(screen.cell(row, column + i).width, 1) << i;
  }
}

}  // namespace
}  // namespace kv::testing
