// The built bounce program on a real pseudo-terminal, at 80 by 24 and at
// other sizes, on a terminal too small for it and through resizes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "harness/cases.h"
#include "harness/pty_session.h"
#include "harness/screen_check.h"
#include "harness/screen_model.h"
#include "harness/stream_reader.h"
#include "harness/text.h"

namespace kv::testing {
namespace {

using namespace std::chrono_literals;

std::string bounce() { return bin_dir() + "/bounce"; }

// True once the screen was cleared and a figure drawn after it, in `out`
// from `from` on.
bool bounce_phase_after(const std::string& out, std::size_t from) {
  std::size_t cleared = out.find(kProgramClear, from);
  return cleared != std::string::npos && out.find("@\\@", cleared) != std::string::npos;
}
bool in_bounce_phase(const std::string& out) { return bounce_phase_after(out, 0); }

// The bytes of a start on a screen of rows by columns: the screen cleared,
// the first walker in the top left cell and the second in the bottom right.
std::string start_over_at(int rows, int columns) {
  auto two = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  return std::string(kHostClear) + "\x1b[01;01H-\x1b[" + two(rows) + ";" + two(columns) + "H" +
         (columns % 2 != 0 ? "-" : ">");
}

void expect_clean_exit(PtySession& session) {
  auto status = session.wait();
  ASSERT_TRUE(status.has_value()) << "still running after the key";
  EXPECT_TRUE(exited_with(status, 0));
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
  EXPECT_FALSE(has(without_host_framing(out), kProgramClear)) << "the wipe ran to its end";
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
  // White last, then the host hands back and leaves a clean screen.
  const std::string ending =
      "\x1b[37m" + std::string(kHostHandBack) + std::string(kHostCleanScreen);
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
  screen.feed_utf8(without_host_framing(out));  // the last frame, before the clean screen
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


class BounceOnPtySize : public ::testing::TestWithParam<ScreenSize> {};

// The walkers sweep the whole terminal and the figures bounce over all of
// it: nothing lands off the screen, and before the clear that ends the
// wipe nothing but a walker is left of what the screen showed.
TEST_P(BounceOnPtySize, FillsTheTerminal) {
  const auto [rows, columns] = GetParam();
  PtySession session(bounce(), {.environment = {"KV_PACE=0"}, .rows = rows, .columns = columns});
  ASSERT_TRUE(session.read_until([](const std::string& out) {
    std::size_t cleared = out.find(kProgramClear);
    return cleared != std::string::npos && out.size() > cleared + 20'000;
  }));
  session.type("q");
  expect_clean_exit(session);
  const std::string& out = session.output();
  EXPECT_EQ(off_screen(program_bytes(out), ScreenSize{rows, columns}), "");

  const std::size_t cleared = out.find(kProgramClear);
  ScreenModel screen(rows, columns);
  screen.fill('Q');
  screen.feed_sjis(std::string_view(out).substr(0, cleared));
  int shown = 0;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) shown += !screen.blank(row, column);
  }
  EXPECT_LE(shown, 2) << "cells the wipe left";
  int figures = 0, outside = 0;
  for (const Paint& p : read_paints(std::string_view(out).substr(cleared))) {
    if (p.text != "@\\@" && p.text != "-\\-") continue;
    ++figures;
    outside += p.column + 2 > columns - 2;
  }
  EXPECT_GT(figures, 100);
  EXPECT_EQ(outside, 0) << "figures in the last two columns";
}

INSTANTIATE_TEST_SUITE_P(Sizes, BounceOnPtySize,
                         ::testing::Values(ScreenSize{30, 100}, ScreenSize{7, 9},
                                           ScreenSize{61, 23}),
                         case_name);

// KV_SIZE=80x24 on a bigger terminal gives the bytes of an 80 by 24
// terminal, and a resize of that terminal changes nothing.
TEST(BouncePty, PeriodSizeOnABiggerTerminalSendsThePeriodBytes) {
  constexpr std::size_t compared = 120'000;
  auto long_enough = [](const std::string& out) { return out.size() >= compared; };
  PtySession period(bounce(), {.environment = {"KV_PACE=0"}});
  ASSERT_TRUE(period.read_until(long_enough));
  period.type("q");
  expect_clean_exit(period);

  PtySession big(bounce(),
                 {.environment = {"KV_PACE=0", "KV_SIZE=80x24"}, .rows = 50, .columns = 200});
  ASSERT_TRUE(big.read_until([](const std::string& out) { return out.size() >= 10'000; }));
  big.resize(60, 150);
  ASSERT_TRUE(big.read_until(long_enough));
  big.type("q");
  expect_clean_exit(big);
  EXPECT_TRUE(big.output().compare(0, compared, period.output(), 0, compared) == 0);
}

// On a terminal too small for the figures the screen is blanked and the
// program waits, without a cursor move, for the key, which it reads.
TEST(BouncePty, TooSmallATerminalIsBlankedUntilTheKey) {
  PtySession session(bounce(), {.rows = 1, .columns = 5});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, kProgramClear); }));
  session.read_for(300ms);  // it may neither draw nor end meanwhile
  EXPECT_EQ(session.wait(0ms), std::nullopt) << "it did not wait";
  session.type("ab");
  expect_clean_exit(session);
  EXPECT_EQ(session.unread_input(), "b");
  int drawn = 0;
  StreamReader reader([&](const StreamEvent& e) {
    drawn += e.kind == StreamEvent::Kind::move || e.kind == StreamEvent::Kind::glyph;
  });
  reader.feed(session.output());
  EXPECT_EQ(drawn, 0);
}

// A resize during the wipe at the normal pace is seen at once: the screen
// is cleared and the walkers start again from the corners of the new size.
TEST(BouncePty, ResizeStartsOverAtTheNewSize) {
  PtySession session(bounce());
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "\x1b[24;80H>"); }));
  session.resize(30, 100);
  // The wipe at 80 by 24 lasts seconds; the new start comes long before.
  ASSERT_TRUE(session.read_until(
      [](const std::string& out) { return has(out, start_over_at(30, 100)); }, 5s));
  EXPECT_FALSE(has(session.output(), "@\\@")) << "the wipe at 80 by 24 ran to its end";
  session.type("k");
  expect_clean_exit(session);
  const std::string& out = session.output();
  EXPECT_EQ(off_screen(program_bytes(out.substr(out.find(start_over_at(30, 100)))), ScreenSize{30, 100}), "");
}

// Resizes during the bounce, growing, shrinking, to a terminal too small
// and back: each starts over at the new size, and nothing lands off it.
TEST(BouncePty, ResizesDuringTheBounceStartOverEachTime) {
  PtySession session(bounce(), {.environment = {"KV_PACE=0"}});
  ASSERT_TRUE(session.read_until(in_bounce_phase));
  struct Step {
    int rows, columns;
  };
  constexpr Step steps[] = {{40, 120}, {9, 31}, {1, 1}, {12, 40}};
  std::size_t from = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.columns) + "x" + std::to_string(step.rows));
    const std::size_t before = session.output().size();
    session.resize(step.rows, step.columns);
    if (step.rows == 1) {
      // Blanked and waiting: nothing follows the clear.
      ASSERT_TRUE(session.read_until([&](const std::string& out) {
        return out.find(kProgramClear, before) != std::string::npos;
      }));
      session.read_for(200ms);  // nothing may be drawn meanwhile
      const std::string& out = session.output();
      from = out.rfind(kProgramClear);
      EXPECT_EQ(out.substr(from), kHostClear) << "drawn on the 1 by 1 terminal";
      continue;
    }
    const std::string start = start_over_at(step.rows, step.columns);
    ASSERT_TRUE(session.read_until([&](const std::string& out) {
      std::size_t at = out.find(start, from);
      return at != std::string::npos && bounce_phase_after(out, at + start.size());
    }));
    const std::string& out = session.output();
    from = out.find(start, from);
  }
  session.type("q");
  expect_clean_exit(session);
  const std::string& out = session.output();
  EXPECT_EQ(off_screen(program_bytes(out.substr(from)), ScreenSize{12, 40}), "");
  // White last, then the host hands back and leaves a clean screen.
  const std::string ending =
      "\x1b[37m" + std::string(kHostHandBack) + std::string(kHostCleanScreen);
  EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
}

// Inside GNU screen as it comes (TERM=screen, which erases to the
// terminal's own colour), the screen stays black after the wipe's clear:
// what screen shows on the terminal beneath it has no cell left in the
// terminal's own background once the figures bounce.
TEST(BouncePty, StaysBlackInsideGnuScreen) {
  char dir[] = "/tmp/kv_screen_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string root = dir;
  const std::string sockets = root + "/sockets";
  ASSERT_EQ(mkdir(sockets.c_str(), 0700), 0);
  const std::string rc = root + "/screenrc";
  {
    std::ofstream out(rc);
    out << "deflogin off\nstartup_message off\n";
  }
  PtySession session("/usr/bin/screen",
                     {.arguments = {"-c", rc, bounce()},
                      .environment = {"KV_PACE=0", "SCREENDIR=" + sockets, "SYSSCREENRC=/dev/null"}});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "@\\@"); }))
      << "no figure bounced: " << session.errors();
  ScreenModel screen;
  screen.feed_utf8(session.output());
  int own_colour = 0;
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      if (screen.cell(row, column).background != 0) ++own_colour;
    }
  }
  EXPECT_EQ(own_colour, 0) << "cells in the terminal's own background after the wipe";
  session.type("q");
  EXPECT_TRUE(session.wait().has_value()) << "screen did not end after the key";
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kv::testing
