// The built duel on a real pseudo-terminal: a key ends it with status 0 and
// the terminal as it was; a UTF-8 terminal gets the call and the burst's dot
// as half-width katakana; at any size, and after a resize, it sends exactly
// the bytes the scripted host gets from the same start.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "duel/duel.h"
#include "harness/cases.h"
#include "harness/glyphs.h"
#include "harness/pty_session.h"
#include "harness/screen_check.h"
#include "harness/screen_model.h"
#include "harness/scripted_host.h"
#include "harness/stream_reader.h"
#include "harness/text.h"

namespace kv::testing {
namespace {

using namespace std::chrono_literals;

std::string duel() { return bin_dir() + "/duel"; }

// The scripted host, with the stream offset at each poll.
struct PollingHost : ScriptedHost {
  using ScriptedHost::ScriptedHost;
  std::vector<std::size_t> poll_offsets;
  Event poll_event() override {
    poll_offsets.push_back(output.size());
    return ScriptedHost::poll_event();
  }
};

// The seconds in which a program started between `before` and `after` may
// have read the clock (the terminal runs it in UTC).
std::vector<TimeRecord> starts_between(std::time_t before, std::time_t after) {
  std::vector<TimeRecord> starts;
  for (std::time_t t = before; t <= after; ++t) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    TimeRecord start;
    start.hour = static_cast<std::uint8_t>(utc.tm_hour);
    start.minute = static_cast<std::uint8_t>(utc.tm_min);
    start.second = static_cast<std::uint8_t>(utc.tm_sec > 59 ? 59 : utc.tm_sec);
    starts.push_back(start);
  }
  return starts;
}

// The scripted run from `start` on a screen of `size`, which may be resized
// to `resized` at poll `resize_at` (0: never), for `polls` polls.
PollingHost scripted_run(TimeRecord start, ScreenSize size, std::uint64_t polls,
                         std::uint64_t resize_at = 0, ScreenSize resized = {}) {
  PollingHost host(size);
  host.now = start;
  if (resize_at > 0) host.add_resize(resize_at - 1, resized);
  host.add_key(polls);
  Services io(host);
  duel::run(io);
  return host;
}

// True when the program's bytes are the start of the scripted run from one
// of the starts; `matched` then holds that start.
bool scripted_from_one_of(const std::vector<TimeRecord>& starts, const std::string& bytes,
                          ScreenSize size, TimeRecord& matched) {
  for (const TimeRecord& start : starts) {
    PollingHost host = scripted_run(start, size, 3000);
    if (host.output.compare(0, bytes.size(), bytes) == 0) {
      matched = start;
      return true;
    }
  }
  return false;
}

// A condition for read_until: the output so far holds `text`.
std::function<bool(const std::string&)> shows(std::string text) {
  return [text](const std::string& out) { return out.find(text) != std::string::npos; };
}

const std::vector<std::string> kSjisSettings = {"KV_PACE=0", "KV_ENCODING=sjis", "TZ=UTC"};

// The settings on fast_clock(), which runs the whole-second waits at once.
std::vector<std::string> sjis_on_fast_clock() {
  std::vector<std::string> environment = fast_clock();
  environment.insert(environment.end(), kSjisSettings.begin(), kSjisSettings.end());
  return environment;
}

// The seconds in which a program started on sjis_on_fast_clock() may have
// read the clock: from the fast clock's start on, or around `before` and
// now on the real clock when there is no fast one.
std::vector<TimeRecord> fast_clock_starts(std::time_t before) {
  if (fast_clock().empty()) return starts_between(before, std::time(nullptr));
  return starts_between(kFastClockStart, kFastClockStart + 20);
}

TEST(DuelPty, KeyTypedAheadEndsItRightAfterTheWipe) {
  PtySession session(duel(), {.environment = {"KV_PACE=0", "KV_ENCODING=utf-8"},
                              .typed_ahead = "kz"});
  auto status = session.wait(60s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 0));
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  EXPECT_EQ(session.unread_input(), "z");
  ScreenModel screen;
  screen.fill('Q');
  screen.feed_utf8(session.output());
  for (int row = 1; row <= 24; ++row) {
    EXPECT_EQ(screen.row_text(row), std::string(80, ' ')) << "row " << row;
  }
}

// A key typed during the wipe ends duel within a frame, on a terminal
// that has stopped reading as on one that takes every byte at once: the
// wipe stops there and the rest of it is never written (the whole of it
// at 999 by 999 is over ten megabytes).
TEST(DuelPty, KeyDuringTheWipeEndsIt) {
  for (bool reading : {false, true}) {
    SCOPED_TRACE(reading ? "a terminal that takes every byte" : "a terminal that reads nothing");
    PtySession session(duel(), {.rows = reading ? 999 : 50, .columns = reading ? 999 : 200});
    ASSERT_TRUE(session.read_until(shows(std::string(kHostStart))));
    session.type("kz");
    auto status = reading ? session.wait(60s) : session.wait_unread(60s);
    ASSERT_TRUE(status.has_value()) << "held up by its wipe";
    EXPECT_TRUE(exited_with(status, 0));
    EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
    EXPECT_EQ(session.unread_input(), "z");
    EXPECT_LT(session.output().size(), 1'000'000u) << "the rest of the wipe was written";
  }
}

// A meeting comes after some seconds of walking, and a key is seen only
// between steps, which may hold a three-second call: the limits are
// generous, and the clock runs those seconds at once.
TEST(DuelPty, Utf8MeetingThenAKeyEndsIt) {
  std::vector<std::string> environment = fast_clock();
  environment.insert(environment.end(), {"KV_PACE=0", "KV_ENCODING=utf-8"});
  PtySession session(duel(), {.environment = environment});
  ASSERT_TRUE(session.read_until(
      [](const std::string& out) {
        std::size_t at = out.find(kCallUtf8);
        return at != std::string::npos && out.find(kMiddleDotUtf8, at) != std::string::npos;
      },
      120s))
      << "no decided meeting";
  EXPECT_FALSE(same_modes(session.modes_before(), session.modes_now()));
  session.type("qz");
  auto status = session.wait(60s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 0));
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  EXPECT_EQ(session.unread_input(), "z");

  // Up to the end of the first call, placed by the cursor move just before
  // it: four cells, one character each.
  const std::string& out = session.output();
  std::size_t at = out.find(kCallUtf8);
  std::size_t move = out.rfind("\x1b[", at);
  ASSERT_EQ(out.substr(move + 7, 1), "H");
  int row = std::stoi(out.substr(move + 2, 2));
  int column = std::stoi(out.substr(move + 5, 2));
  ScreenModel screen;
  screen.fill('Q');
  screen.feed_utf8(std::string_view(out).substr(0, at + kCallUtf8.size()));
  const char* want[] = {"\xEF\xBE\x8E", "\xEF\xBE\x9F", " ", "\xEF\xBE\x9D"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(screen.cell(row, column + i).text, want[i]) << i;
    EXPECT_EQ(screen.cell(row, column + i).width, 1) << i;
  }
}

struct SizeCase : NamedCase {
  int pty_rows, pty_columns;
  const char* size_setting;  // KV_SIZE, or ""
  ScreenSize drawn;
};

class DuelPtySize : public ::testing::TestWithParam<SizeCase> {};

// Whatever size it draws on, the terminal gets exactly the scripted host's
// bytes for the same start, everything on the screen, and when
// the key ends it only the figures' row shows anything. KV_SIZE=80x24 on
// a bigger terminal draws the period screen byte for byte.
TEST_P(DuelPtySize, SendsTheScriptedBytes) {
  const SizeCase& c = GetParam();
  std::vector<std::string> environment = sjis_on_fast_clock();
  if (*c.size_setting != '\0') environment.push_back(std::string("KV_SIZE=") + c.size_setting);
  std::time_t before = std::time(nullptr);
  PtySession session(duel(),
                     {.environment = environment, .rows = c.pty_rows, .columns = c.pty_columns});
  ASSERT_TRUE(session.read_until(shows("V"), 20s));
  const std::vector<TimeRecord> starts = fast_clock_starts(before);
  // A few steps of the walk to compare.
  ASSERT_TRUE(session.read_until([](const std::string& out) { return count_of(out, "V") >= 4; }, 20s));
  session.type("q");
  auto status = session.wait(60s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 0));
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));

  std::string bytes = program_bytes(session.output());
  TimeRecord start;
  ASSERT_TRUE(scripted_from_one_of(starts, bytes, c.drawn, start)) << "not the scripted run";
  EXPECT_EQ(off_screen(bytes, c.drawn), "");
  ScreenModel screen(c.pty_rows, c.pty_columns);
  screen.fill('Q');
  screen.feed_sjis(session.output());
  int figures_row = 0;
  for (int row = 1; row <= c.drawn.rows; ++row) {
    for (int column = 1; column <= c.drawn.columns; ++column) {
      if (screen.blank(row, column)) continue;
      std::string text = screen.cell(row, column).text;
      EXPECT_TRUE(text == "K" || text == "V") << text << " at " << row << "," << column;
      if (figures_row == 0) figures_row = row;
      EXPECT_EQ(row, figures_row) << "the figures share one row";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DuelPtySize,
    ::testing::Values(SizeCase{"KvSize80x24OnABiggerTerminal", 40, 120, "80x24", {24, 80}},
                      SizeCase{"Terminal80x24", 24, 80, "", {24, 80}},
                      SizeCase{"Odd37x11", 11, 37, "", {11, 37}},
                      SizeCase{"Smallest4x2", 2, 4, "", {2, 4}}),
    case_name);

// A resize while it walks: the terminal's SIGWINCH is seen at the next
// poll, the screen is cleared and the run starts over at the new size,
// continuing the same generator: byte for byte the scripted run that is
// resized at that poll.
TEST(DuelPty, ResizeStartsOverAtTheNewSize) {
  const ScreenSize resized{30, 100};
  std::time_t before = std::time(nullptr);
  PtySession session(duel(), {.environment = kSjisSettings});
  ASSERT_TRUE(session.read_until(shows("V"), 20s));
  std::time_t after = std::time(nullptr);
  session.resize(resized.rows, resized.columns);
  ASSERT_TRUE(session.read_until(
      [](const std::string& out) {
        std::size_t at = out.find(kProgramClear);
        return at != std::string::npos && out.find('V', at) != std::string::npos;
      },
      20s));
  // A few steps of the walk at the new size.
  ASSERT_TRUE(session.read_until(
      [](const std::string& out) {
        return count_of(out.substr(out.find(kProgramClear)), "V") >= 4;
      },
      20s));
  session.type("q");
  auto status = session.wait(60s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 0));

  std::string bytes = program_bytes(session.output());
  std::size_t cleared = bytes.find(kProgramClear);
  ASSERT_NE(cleared, std::string::npos);
  EXPECT_EQ(bytes.find(kProgramClear, cleared + 1), std::string::npos) << "one start-over";
  bool matched = false;
  for (const TimeRecord& start : starts_between(before, after)) {
    PollingHost walk = scripted_run(start, {}, 3000);
    if (walk.output.compare(0, cleared, bytes, 0, cleared) != 0) continue;
    for (std::size_t poll = 0; poll < walk.poll_offsets.size() && !matched; ++poll) {
      if (walk.poll_offsets[poll] != cleared) continue;
      PollingHost resized_walk = scripted_run(start, {}, poll + 3000, poll + 1, resized);
      matched = resized_walk.output.compare(0, bytes.size(), bytes) == 0;
    }
    if (matched) break;
  }
  EXPECT_TRUE(matched) << "not the scripted run resized at a poll";

  ScreenModel screen(resized.rows, resized.columns);
  screen.fill('Q');
  screen.feed_sjis(std::string_view(session.output()).substr(session.output().find(kProgramClear)));
  for (int row = 1; row <= resized.rows; ++row) {
    for (int column = 1; column <= resized.columns; ++column) {
      EXPECT_TRUE(screen.blank(row, column) || screen.cell(row, column).text == "K" ||
                  screen.cell(row, column).text == "V")
          << row << "," << column;
    }
  }
}

// Too small a terminal is only blanked; when it grows, the run begins.
TEST(DuelPty, TooSmallThenGrown) {
  PtySession session(duel(), {.environment = kSjisSettings, .rows = 1, .columns = 3});
  ASSERT_TRUE(session.read_until(shows(std::string(kProgramClear)), 10s));
  session.read_for(300ms);  // nothing may be drawn meanwhile
  EXPECT_EQ(program_bytes(session.output()), kProgramClear) << "nothing drawn";
  session.resize(10, 30);
  ASSERT_TRUE(session.read_until(shows("\x1b[10;30H "), 20s))
      << "the wipe at the new size";
  session.type("qz");
  auto status = session.wait(60s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 0));
  EXPECT_EQ(session.unread_input(), "z");
}

// A key typed while the call is on the screen: the meeting runs on to its
// decision, drawing what it would have drawn, and the program ends at the
// next poll. On the smallest screen the figures meet at once. A meeting
// may hold any number of draws, so the limits are generous.
TEST(DuelPty, KeyDuringTheCallEndsItAfterTheDecision) {
  std::time_t before = std::time(nullptr);
  PtySession session(duel(), {.environment = sjis_on_fast_clock(), .rows = 2, .columns = 4});
  ASSERT_TRUE(session.read_until(shows(std::string(kCallSjis)), 20s));
  const std::vector<TimeRecord> starts = fast_clock_starts(before);
  auto typed = std::chrono::steady_clock::now();
  session.type("qz");
  auto status = session.wait(60s);
  auto elapsed = std::chrono::steady_clock::now() - typed;
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 0));
  EXPECT_EQ(session.unread_input(), "z");
  auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  RecordProperty("key_to_exit_ms", static_cast<int>(elapsed_ms));

  std::string bytes = program_bytes(session.output());
  TimeRecord start;
  ASSERT_TRUE(scripted_from_one_of(starts, bytes, {2, 4}, start));
  std::vector<Paint> p = read_paints(bytes);
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p[p.size() - 2].text, " ") << "the burst's last frame";
  EXPECT_TRUE(p.back().text == "K" || p.back().text == "V") << "the winner's letter comes last";
}

// foot joins a half-width sound mark to whatever the cell before it holds.
// There the mark is written where that cell holds nothing, and the cells
// still show the call, one character each.
TEST(DuelPty, SoundMarkFindsNothingToJoinOnFoot) {
  constexpr std::string_view mark = "\xEF\xBE\x9F";
  constexpr std::string_view n = "\xEF\xBE\x9D";
  PtySession session(duel(), {.environment = {"KV_PACE=0", "KV_ENCODING=utf-8", "KV_GLYPHS=katakana",
                                              "TERM=foot"}});
  ASSERT_TRUE(session.read_until(
      [&](const std::string& out) {
        std::size_t at = out.find(mark);
        return at != std::string::npos && out.find(n, at) != std::string::npos;
      },
      120s))
      << "no call";
  session.type("q");
  EXPECT_TRUE(exited_with(session.wait(60s), 0));
  const std::string& out = session.output();
  const std::size_t at = out.find(mark);
  ScreenModel screen;
  screen.feed_utf8(std::string_view(out).substr(0, at));
  const int row = screen.cursor_row();
  const int column = screen.cursor_column();
  ASSERT_GT(column, 1);
  EXPECT_EQ(screen.cell(row, column - 1).text, "") << "the mark joins the cell before it";
  const std::size_t end = out.find(n, at) + n.size();
  screen.feed_utf8(std::string_view(out).substr(at, end - at));
  std::string cells;
  for (int c = column - 1; c < column + 3; ++c) cells += screen.cell(row, c).text;
  EXPECT_EQ(cells, kCallUtf8);
}

}  // namespace
}  // namespace kv::testing
