// The built bounce program on a real pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "tests/support/pty_session.h"
#include "tests/support/screen_model.h"

namespace kv::testing {
namespace {

std::string bounce() { return bin_dir() + "/bounce"; }

bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// True once the screen was cleared and a figure drawn after it.
bool in_bounce_phase(const std::string& out) {
  std::size_t clear = out.find("\x1b[2J");
  return clear != std::string::npos && out.find("@\\@", clear) != std::string::npos;
}

void expect_clean_exit(PtySession& session) {
  auto status = session.wait();
  ASSERT_TRUE(status.has_value()) << "still running after the key";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
}

// At the normal pace the wipe lasts seconds: a key typed as the walkers
// appear ends the program there, before the screen is cleared.
TEST(BouncePty, KeyDuringTheWipeEndsItAtOnce) {
  PtySession session(bounce());
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "\x1b[24;80H>"); }));
  session.type("ab");
  expect_clean_exit(session);
  const std::string& out = session.output();
  EXPECT_FALSE(has(out, "\x1b[2J")) << "the wipe ran to its end";
  EXPECT_FALSE(has(out, "\x1b[3")) << "a colour was sent";
  EXPECT_EQ(session.unread_input(), "b");
  EXPECT_TRUE(session.errors().empty()) << session.errors();
}

TEST(BouncePty, KeyDuringTheBounceSetsWhiteLast) {
  PtySession session(bounce(), {.environment = {"KV_PACE=0"}});
  ASSERT_TRUE(session.read_until(in_bounce_phase));
  session.type("q");
  expect_clean_exit(session);
  const std::string& out = session.output();
  const std::string ending = "\x1b[37m\x1b[?7h";
  ASSERT_GE(out.size(), ending.size());
  EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
}

TEST(BouncePty, Utf8TerminalShowsTheFiguresWithABackslash) {
  PtySession session(bounce(), {.environment = {"KV_PACE=0", "KV_ENCODING=utf-8"}});
  ASSERT_TRUE(session.read_until(in_bounce_phase));
  session.type("q");
  expect_clean_exit(session);
  const std::string& out = session.output();
  EXPECT_FALSE(has(out, "\xC2\xA5")) << "0x5C became a yen sign";
  EXPECT_FALSE(has(out, "\xEF\xBF\xA5")) << "0x5C became a full-width yen sign";
  ScreenModel screen;
  screen.feed_utf8(out);
  int backslashes = 0;
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) {
      auto cell = screen.cell(row, column);
      if (cell.text == "\\") {
        ++backslashes;
        EXPECT_EQ(cell.width, 1);
      }
    }
  }
  EXPECT_GE(backslashes, 1);
}

}  // namespace
}  // namespace kv::testing
