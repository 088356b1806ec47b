// The built scatter program on a real pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <regex>
#include <set>

#include "harness/cases.h"
#include "harness/pty_session.h"
#include "harness/screen_check.h"
#include "harness/screen_model.h"
#include "harness/scripted_host.h"
#include "harness/stream_reader.h"
#include "harness/text.h"
#include "scatter/scatter.h"

namespace kv::testing {
namespace {

using namespace std::chrono_literals;

std::string scatter() { return bin_dir() + "/scatter"; }

// A cursor move followed by a blanked cell: the dissolve phase at work.
bool dissolving(const std::string& out) { return out.find("H ") != std::string::npos; }

bool initials_shown(const std::string& out) { return out.find("HKV") != std::string::npos; }

struct PaceCase : NamedCase {
  std::vector<std::string> environment;
};

class ScatterOnPty : public ::testing::TestWithParam<PaceCase> {};

TEST_P(ScatterOnPty, KeyDuringDissolveEndsItWithModesAsTheyWere) {
  PtySession session(scatter(), {.environment = GetParam().environment});
  ASSERT_TRUE(session.read_until(dissolving));
  EXPECT_FALSE(same_modes(session.modes_before(), session.modes_now()));
  session.type("ab");
  auto status = session.wait(5s);
  ASSERT_TRUE(status.has_value()) << "still running after a key";
  EXPECT_TRUE(exited_with(status, 0));
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  EXPECT_EQ(session.unread_input(), "b") << "exactly one key is read";
  EXPECT_EQ(session.errors(), "");
}

TEST_P(ScatterOnPty, KeyDuringSparkleEndsIt) {
  PtySession session(scatter(), {.environment = GetParam().environment});
  ASSERT_TRUE(session.read_until(initials_shown));
  session.type("q");
  auto status = session.wait(5s);
  ASSERT_TRUE(status.has_value()) << "still running after a key";
  EXPECT_TRUE(exited_with(status, 0));
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
}

TEST_P(ScatterOnPty, KeyTypedBeforeStartDrawsNothing) {
  PtySession session(scatter(), {.environment = GetParam().environment, .typed_ahead = "k"});
  auto status = session.wait(5s);
  EXPECT_TRUE(exited_with(status, 0));
  EXPECT_FALSE(std::regex_search(session.output(), std::regex("\x1b\\[[0-9]{2};[0-9]{2}H")))
      << "drew before its first poll";
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
}

INSTANTIATE_TEST_SUITE_P(Paces, ScatterOnPty,
                         ::testing::Values(PaceCase{"DefaultPace", {}},
                                           PaceCase{"Unpaced", {"KV_PACE=0"}}),
                         case_name);

// The fast, byte-exact switches of the outside checks.
const std::vector<std::string> kUnpaced = {"KV_PACE=0", "KV_ENCODING=sjis"};

// How many cells have been blanked in `out` from `from` on: cursor moves
// straight followed by a space.
int spaces_in(const std::string& out, std::size_t from = 0) {
  int count = 0;
  for (std::size_t at = out.find("H ", from); at != std::string::npos; at = out.find("H ", at + 2))
    ++count;
  return count;
}

struct SizeCase : NamedCase {
  int rows;
  int columns;
};

class ScatterOnPtyOfSize : public ::testing::TestWithParam<SizeCase> {};

// The first dissolve phase stays on the terminal and blanks all of it.
TEST_P(ScatterOnPtyOfSize, DissolvesTheWholeScreen) {
  const SizeCase& c = GetParam();
  const int cells = c.rows * c.columns;
  PtySession session(scatter(), {.environment = kUnpaced, .rows = c.rows, .columns = c.columns});
  ASSERT_TRUE(session.read_until([&](const std::string& out) { return spaces_in(out) >= cells; }));
  session.type("q");
  EXPECT_TRUE(exited_with(session.wait(5s), 0));
  const std::string& out = session.output();
  EXPECT_EQ(off_screen(program_bytes(out), ScreenSize{c.rows, c.columns}), "");
  std::size_t end = 0;
  for (int i = 0; i < cells; ++i) end = out.find("H ", end) + 2;
  ScreenModel screen(c.rows, c.columns);
  screen.fill('Q');
  screen.feed_sjis(std::string_view(out).substr(0, end));
  for (int row = 1; row <= c.rows; ++row) EXPECT_EQ(screen.row_text(row), std::string(static_cast<std::size_t>(c.columns), ' ')) << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScatterOnPtyOfSize,
                         ::testing::Values(SizeCase{"Smallest2x1", 1, 2},
                                           SizeCase{"Odd81x25", 25, 81},
                                           SizeCase{"Wide200x50", 50, 200}),
                         case_name);

TEST(ScatterOnPty, TooSmallBlanksAndWaitsForTheKey) {
  PtySession session(scatter(), {.environment = kUnpaced, .rows = 3, .columns = 1});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, kProgramClear); }));
  session.read_for(200ms);  // it may neither draw nor end meanwhile
  EXPECT_EQ(session.wait(0ms), std::nullopt) << "waits for the key";
  session.type("ab");
  EXPECT_TRUE(exited_with(session.wait(5s), 0));
  EXPECT_EQ(session.unread_input(), "b");
  for (const StreamEvent& e : read_events(session.output())) {
    EXPECT_NE(e.kind, StreamEvent::Kind::move) << "drew on a screen too small";
  }
}

// The bytes that scatter sends on the period screen in `polls` steps when
// started at minute:second, from the scripted host.
std::string period_bytes(int minute, int second, std::uint64_t polls) {
  ScriptedHost host({24, 80});
  host.set_time(0, minute, second);
  host.add_key(polls);
  Services io(host);
  scatter::run(io);
  return host.output;
}

struct PeriodCase : NamedCase {
  int rows;
  int columns;
  std::vector<std::string> environment;
  std::vector<std::string> arguments;
};

class ScatterPeriodScreen : public ::testing::TestWithParam<PeriodCase> {};

// On an 80 by 24 terminal, and on a bigger one asked for 80 by 24, the
// bytes drawn are exactly those of the period screen for the run's seed
// (found among the products of a minute and a second).
TEST_P(ScatterPeriodScreen, SendsThePeriodBytes) {
  const PeriodCase& c = GetParam();
  constexpr std::uint64_t kPolls = 1920 + 100 + 60;  // a cycle and a bit
  std::vector<std::string> environment = kUnpaced;
  for (const auto& e : c.environment) environment.push_back(e);
  PtySession session(scatter(), {.arguments = c.arguments, .environment = environment,
                                 .rows = c.rows, .columns = c.columns});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return out.size() > 40'000; }));
  session.type("q");
  EXPECT_TRUE(exited_with(session.wait(5s), 0));
  const std::string& out = session.output();
  std::size_t start = std::string::npos;
  for (const StreamEvent& e : read_events(out)) {
    if (e.kind == StreamEvent::Kind::move) {
      start = e.offset;
      break;
    }
  }
  ASSERT_NE(start, std::string::npos);
  const std::string_view drawn = std::string_view(out).substr(start);

  // One clock reading per seed value; the first cell rules out most.
  int matches = 0;
  std::set<int> seeds;
  for (int minute = 0; minute < 60; ++minute) {
    for (int second = 0; second < 60; ++second) {
      if (!seeds.insert(minute * second).second) continue;
      ScriptedHost peek;
      Services io(peek);
      io.random_seed(static_cast<unsigned>(minute * second));
      int cell = io.random_next() % 1920;
      char first[16];
      std::snprintf(first, sizeof first, "\x1b[%02d;%02dH ", cell / 80 + 1, cell % 80 + 1);
      if (!drawn.starts_with(first)) continue;
      std::string expected = period_bytes(minute, second, kPolls);
      if (drawn.substr(0, expected.size()) == expected) ++matches;
    }
  }
  EXPECT_GE(matches, 1) << "no seed gives these bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, ScatterPeriodScreen,
    ::testing::Values(PeriodCase{"Terminal80x24", 24, 80, {}, {}},
                      PeriodCase{"SizeVariableOn200x50", 50, 200, {"KV_SIZE=80x24"}, {}},
                      PeriodCase{"SizeOptionOn100x40", 40, 100, {}, {"--size=80x24"}}),
    case_name);

// Growing, then shrinking the terminal while it runs: each resize clears
// the screen, and from then on everything is drawn on the new screen, all
// of it dissolved; a key still ends it.
TEST(ScatterOnPty, FollowsResizes) {
  PtySession session(scatter(), {.environment = kUnpaced});
  ASSERT_TRUE(session.read_until(dissolving));
  struct Step {
    int rows;
    int columns;
  };
  std::size_t from = 0;
  for (Step size : {Step{40, 120}, Step{10, 30}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    const int cells = size.rows * size.columns;
    session.resize(size.rows, size.columns);
    std::size_t clear = std::string::npos;
    ASSERT_TRUE(session.read_until([&](const std::string& out) {
      clear = out.find(kProgramClear, from);
      return clear != std::string::npos && spaces_in(out, clear) >= cells;
    }));
    const std::string& out = session.output();
    EXPECT_EQ(off_screen(program_bytes(out.substr(clear)), ScreenSize{size.rows, size.columns}), "");
    ScreenModel screen(size.rows, size.columns);
    // Letters in place of the clear, so that only the dissolve blanks them.
    screen.fill('Q');
    const std::size_t after_clear = clear + 4;
    std::size_t end = after_clear;
    for (int i = 0; i < cells; ++i) end = out.find("H ", end) + 2;
    screen.feed_sjis(std::string_view(out).substr(after_clear, end - after_clear));
    for (int row = 1; row <= size.rows; ++row) {
      EXPECT_EQ(screen.row_text(row), std::string(static_cast<std::size_t>(size.columns), ' '))
          << "row " << row;
    }
    from = clear + 4;
  }
  session.type("q");
  EXPECT_TRUE(exited_with(session.wait(5s), 0));
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
}

}  // namespace
}  // namespace kv::testing
