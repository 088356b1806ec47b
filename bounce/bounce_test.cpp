// bounce on the scripted host: the walkers' sweep, the bouncers' first
// moves and turns, their bounds over a long run, and the ways it ends.
#include "bounce/bounce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/screen_model.h"
#include "tests/support/scripted_host.h"

namespace kv::bounce {
namespace {

using kv::testing::ScreenModel;
using kv::testing::ScriptedHost;

bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Value number n (1-based) of a generator that was never seeded.
int unseeded_value(int n) {
  ScriptedHost host;
  Services reference(host);
  int value = 0;
  for (int i = 0; i < n; ++i) value = reference.random_next();
  return value;
}

// The palette index a terminal shows for a colour number 0 to 7.
int palette_of(int colour) {
  static constexpr int indices[] = {0, 4, 1, 5, 2, 6, 3, 7};
  return indices[colour];
}

// True when the figure at (row, column) reads `glyph` in the given colour.
void expect_figure(const ScreenModel& screen, int row, int column, const char* glyph, int colour) {
  for (int i = 0; i < 3; ++i) {
    auto cell = screen.cell(row, column + i);
    EXPECT_EQ(cell.text, std::string(1, glyph[i])) << "row " << row << " column " << column + i;
    EXPECT_EQ(cell.foreground, palette_of(colour)) << "row " << row << " column " << column + i;
  }
}

struct WalkerCase {
  const char* name;
  bool down;
  Walker from;
  Walker to;
  const char* glyph;
};
void PrintTo(const WalkerCase& c, std::ostream* out) { *out << c.name; }

class BounceWalkerStep : public ::testing::TestWithParam<WalkerCase> {};

TEST_P(BounceWalkerStep, ErasesMovesAndRedraws) {
  const WalkerCase& c = GetParam();
  ScriptedHost host;
  Services io(host);
  Walker w = c.from;
  if (c.down) {
    step_walker_down(io, w.row, w.column, w.heading);
  } else {
    step_walker_up(io, w.row, w.column, w.heading);
  }
  EXPECT_EQ(w.row, c.to.row);
  EXPECT_EQ(w.column, c.to.column);
  EXPECT_EQ(w.heading, c.to.heading);
  ScreenModel screen;
  screen.fill('Q');
  screen.feed_sjis(host.output);
  EXPECT_EQ(screen.cell(c.from.row, c.from.column).text, " ");
  EXPECT_EQ(screen.cell(c.to.row, c.to.column).text, c.glyph);
  int untouched = 0;
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) untouched += screen.cell(row, column).text == "Q";
  }
  EXPECT_EQ(untouched, 80 * 24 - 2);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, BounceWalkerStep,
    ::testing::Values(WalkerCase{"RightOntoEvenColumn", true, {1, 1, 0}, {1, 2, 0}, "<"},
                      WalkerCase{"RightOntoOddColumn", true, {1, 2, 0}, {1, 3, 0}, "-"},
                      WalkerCase{"LeftOntoEvenColumn", true, {2, 5, 1}, {2, 4, 1}, ">"},
                      WalkerCase{"DownTurnsAtColumn80", true, {1, 80, 0}, {2, 80, 1}, ">"},
                      WalkerCase{"DownTurnsAtColumn1", true, {2, 1, 1}, {3, 1, 0}, "-"},
                      WalkerCase{"UpLeftFromStart", false, {24, 80, 1}, {24, 79, 1}, "-"},
                      WalkerCase{"UpTurnsAtColumn1", false, {24, 1, 1}, {23, 1, 0}, "-"},
                      WalkerCase{"UpTurnsAtColumn80", false, {23, 80, 0}, {22, 80, 1}, ">"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(BounceWipe, SweepsEveryCellWithoutColourOrChanceThenClears) {
  ScriptedHost host;
  Services io(host);
  State state = initial_state;
  state.walkers[0] = {7, 7, 1};  // the phase sets its walkers up itself
  state.walkers[1] = {3, 40, 0};
  ASSERT_EQ(run_wipe(io, state), 0);

  EXPECT_EQ(state.walkers[0].row, 13);
  EXPECT_EQ(state.walkers[0].column, 1);
  EXPECT_EQ(state.walkers[1].row, 12);
  EXPECT_EQ(state.walkers[1].column, 80);
  EXPECT_EQ(host.polls, 960u);
  EXPECT_EQ(host.busy_delays, 960u);
  EXPECT_EQ(host.busy_counts, 960u * 32000u);
  EXPECT_FALSE(has(host.output, "m")) << "a colour was sent";
  EXPECT_EQ(io.random_next(), unseeded_value(1)) << "the wipe drew a random value";

  const std::string clear = "\x1b[2J";
  ASSERT_GE(host.output.size(), clear.size());
  ASSERT_EQ(host.output.substr(host.output.size() - clear.size()), clear);
  EXPECT_EQ(host.output.find(clear), host.output.size() - clear.size());

  ScreenModel screen;
  screen.fill('Q');
  screen.feed_sjis(host.output.substr(0, host.output.size() - clear.size()));
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const char* expected = " ";
      if (row == 13 && column == 1) expected = "-";
      if (row == 12 && column == 80) expected = ">";
      ASSERT_EQ(screen.cell(row, column).text, expected) << "row " << row << " column " << column;
    }
  }
}

// Runs the bounce phase from the first table values until a key arrives
// after `steps` bouncer steps.
struct BounceRun {
  ScriptedHost host;
  Services io{host};
  State state = initial_state;
  ScreenModel screen;

  explicit BounceRun(int steps) {
    host.add_key(static_cast<std::uint64_t>(steps));
    EXPECT_EQ(run_bounce(io, state), 1);
    EXPECT_EQ(host.busy_delays, static_cast<std::uint64_t>(steps));
    screen.feed_sjis(host.output);
  }
};

TEST(Bounce, FirstPassLeavesTheCornersAndCentreOneCellInShowingTheSecondGlyph) {
  BounceRun run(kBouncerCount);
  struct Place {
    int column, row;
  };
  constexpr Place after[kBouncerCount] = {{2, 23}, {75, 23}, {2, 2}, {75, 2}, {37, 11}};
  for (int i = 0; i < kBouncerCount; ++i) {
    const Bouncer& b = run.state.bouncers[i];
    EXPECT_EQ(b.column, after[i].column) << "bouncer " << i + 1;
    EXPECT_EQ(b.row, after[i].row) << "bouncer " << i + 1;
    EXPECT_EQ(b.direction, initial_state.bouncers[i].direction) << "bouncer " << i + 1;
    expect_figure(run.screen, b.row, b.column, "-\\-", b.colour);
  }
  for (int column = 1; column <= 80; ++column) {
    EXPECT_TRUE(run.screen.blank(24, column)) << column;
    EXPECT_TRUE(run.screen.blank(1, column)) << column;
  }
  // Two values for each corner bouncer, none for the centre one.
  EXPECT_EQ(run.io.random_next(), unseeded_value(9));
}

TEST(Bounce, CentreMakesTheFirstRandomTurnAtItsTwelfthStep) {
  {
    BounceRun before(11 * kBouncerCount);
    const Bouncer& centre = before.state.bouncers[4];
    EXPECT_EQ(centre.column, 27);
    EXPECT_EQ(centre.row, 1);
    EXPECT_EQ(before.io.random_next(), unseeded_value(9)) << "a turn came earlier";
  }
  BounceRun after(12 * kBouncerCount);
  const Bouncer& centre = after.state.bouncers[4];
  EXPECT_EQ(unseeded_value(9) % 2, 0);
  EXPECT_EQ(centre.direction, 1);
  EXPECT_EQ(centre.column, 28);
  EXPECT_EQ(centre.row, 2);
  EXPECT_EQ(after.io.random_next(), unseeded_value(10)) << "the turn drew other than one value";
  EXPECT_TRUE(after.screen.blank(1, 27));
  expect_figure(after.screen, 2, 28, "@\\@", centre.colour);
}

struct EdgeCase {
  const char* name;
  std::int16_t column, row, direction;
  std::int16_t after_even, after_odd;
  int draws;
};

// Every edge and corner with an even and an odd next value: the direction
// taken, the cell moved to, and how many values were drawn.
TEST(Bounce, EdgeTestsAndCornerOverrides) {
  constexpr EdgeCase cases[] = {
      {"Inside", 40, 10, 2, 2, 2, 0},      {"Top", 40, 1, 3, 1, 2, 1},
      {"Bottom", 40, 24, 1, 0, 3, 1},      {"Left", 1, 10, 3, 1, 0, 1},
      {"Right", 76, 10, 0, 3, 2, 1},       {"TopLeft", 1, 1, 3, 1, 1, 2},
      {"TopRight", 76, 1, 0, 2, 2, 2},     {"BottomLeft", 1, 24, 2, 0, 0, 2},
      {"BottomRight", 76, 24, 1, 3, 3, 2},
  };
  constexpr int column_change[] = {1, 1, -1, -1};
  constexpr int row_change[] = {-1, 1, 1, -1};
  for (const EdgeCase& c : cases) {
    for (int parity = 0; parity < 2; ++parity) {
      SCOPED_TRACE(std::string(c.name) + (parity == 0 ? " even" : " odd"));
      // A seed whose first value has the wanted parity.
      unsigned seed = 0;
      for (;; ++seed) {
        ScriptedHost probe_host;
        Services probe(probe_host);
        probe.random_seed(seed);
        if (probe.random_next() % 2 == parity) break;
      }
      ScriptedHost host;
      Services io(host);
      io.random_seed(seed);
      Bouncer b{c.column, c.row, 5, 0, c.direction};
      step_bouncer(io, b);
      std::int16_t expected = parity == 0 ? c.after_even : c.after_odd;
      EXPECT_EQ(b.direction, expected);
      EXPECT_EQ(b.column, c.column + column_change[expected]);
      EXPECT_EQ(b.row, c.row + row_change[expected]);
      EXPECT_EQ(b.blink, 1);

      ScriptedHost count_host;
      Services count(count_host);
      count.random_seed(seed);
      for (int i = 0; i < c.draws; ++i) count.random_next();
      EXPECT_EQ(io.random_next(), count.random_next()) << "values drawn";

      ScreenModel screen;
      screen.fill('Q');
      screen.feed_sjis(host.output);
      expect_figure(screen, b.row, b.column, "@\\@", 5);
      for (int i = 0; i < 3; ++i) {
        int column = c.column + i;
        bool under_new = column >= b.column && column < b.column + 3 && c.row == b.row;
        if (!under_new) {
          EXPECT_TRUE(screen.blank(c.row, column)) << "old cell " << column;
        }
      }
    }
  }
}

// Follows the cursor through the byte stream and records where text lands.
class CursorTracker {
 public:
  void feed(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) take(bytes[i]);
  }

  bool cleared = false;
  std::uint64_t figures = 0;   // texts written after the clear
  std::uint64_t bad_texts = 0;  // of those, ones not exactly three bytes
  std::uint64_t outside = 0;   // bytes after the clear outside rows 1-24, columns 1-78
  int min_row = 99, max_row = 0, min_column = 99, max_column = 0;
  std::string last_sequence;

 private:
  void take(char byte) {
    if (state_ == 1) {
      state_ = byte == '[' ? 2 : 0;
      return;
    }
    if (state_ == 2) {
      sequence_ += byte;
      if (byte >= 0x40 && byte <= 0x7E) {
        finish_sequence(byte);
        state_ = 0;
      }
      return;
    }
    if (byte == '\x1b') {
      state_ = 1;
      sequence_.clear();
      return;
    }
    if (cleared) {
      if (row_ < 1 || row_ > 24 || column_ < 1 || column_ > 78) ++outside;
      min_row = std::min(min_row, row_);
      max_row = std::max(max_row, row_);
      min_column = std::min(min_column, column_);
      max_column = std::max(max_column, column_);
      ++run_length_;
    }
    ++column_;
  }

  void finish_sequence(char final) {
    last_sequence = "\x1b[" + sequence_;
    if (final == 'J') {
      cleared = true;
    } else if (final == 'H') {
      end_text();
      row_ = std::stoi(sequence_.substr(0, 2));
      column_ = std::stoi(sequence_.substr(3, 2));
    }
  }

  void end_text() {
    if (run_length_ == 0) return;
    ++figures;
    if (run_length_ != 3) ++bad_texts;
    run_length_ = 0;
  }

  int state_ = 0;  // 0 text, 1 after ESC, 2 inside a sequence
  std::string sequence_;
  int row_ = 1, column_ = 1;
  int run_length_ = 0;
};

TEST(Bounce, LongRunStaysOnTheScreenAndReachesEveryEdge) {
  constexpr std::uint64_t kSteps = 100'000;
  ScriptedHost host;
  CursorTracker tracker;
  host.sink = [&](const char* bytes, std::size_t count) { tracker.feed(bytes, count); };
  host.add_key(kWipeSteps + kSteps);
  Services io(host);
  EXPECT_EQ(run(io), 0);
  EXPECT_EQ(host.busy_delays, kWipeSteps + kSteps);
  EXPECT_TRUE(tracker.cleared);
  EXPECT_EQ(tracker.outside, 0u);
  EXPECT_EQ(tracker.bad_texts, 0u);
  // Each step erases and draws; the first pass draws five more.
  EXPECT_GE(tracker.figures, 2 * kSteps);
  EXPECT_EQ(tracker.min_row, 1);
  EXPECT_EQ(tracker.max_row, 24);
  EXPECT_EQ(tracker.min_column, 1);
  EXPECT_EQ(tracker.max_column, 78);
  EXPECT_EQ(tracker.last_sequence, "\x1b[37m");
}

TEST(BounceRun, KeyPendingAtStartShowsOnlyTheTwoFirstGlyphs) {
  ScriptedHost host;
  host.add_key(0);
  Services io(host);
  EXPECT_EQ(run(io), 0);
  EXPECT_EQ(host.keys_read, 1);
  EXPECT_EQ(host.reads_without_key, 0);
  EXPECT_EQ(host.busy_delays, 0u);
  EXPECT_FALSE(has(host.output, "m"));
  EXPECT_FALSE(has(host.output, "\x1b[2J"));
  ScreenModel screen;
  screen.feed_sjis(host.output);
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const char* expected = "";
      if (row == 1 && column == 1) expected = "-";
      if (row == 24 && column == 80) expected = ">";
      EXPECT_EQ(screen.cell(row, column).text, expected) << "row " << row << " column " << column;
    }
  }
}

// The table starts from its first values in every run, so two runs in one
// process show the same bounces.
TEST(BounceRun, EveryRunShowsTheSameBounces) {
  std::string outputs[2];
  for (std::string& out : outputs) {
    ScriptedHost host;
    host.add_key(kWipeSteps + 40 * kBouncerCount);
    Services io(host);
    EXPECT_EQ(run(io), 0);
    out = host.output;
  }
  EXPECT_EQ(outputs[0], outputs[1]);
}

struct KeyCase {
  const char* name;
  std::uint64_t after_polls;
  bool bounce_phase;  // the screen was cleared and colour 7 ends the output
};
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class BounceKeyEnds : public ::testing::TestWithParam<KeyCase> {};

TEST_P(BounceKeyEnds, OneKeyReadAndStatusZero) {
  const KeyCase& c = GetParam();
  ScriptedHost host;
  host.add_key(c.after_polls);
  host.add_key(c.after_polls, 'y');  // a second byte must stay unread
  Services io(host);
  EXPECT_EQ(run(io), 0);
  EXPECT_EQ(host.keys_read, 1);
  EXPECT_EQ(host.reads_without_key, 0);
  EXPECT_EQ(host.polls, c.after_polls + 1);
  const std::string& out = host.output;
  EXPECT_EQ(has(out, "\x1b[2J"), c.bounce_phase);
  if (c.bounce_phase) {
    const std::string white = "\x1b[37m";
    ASSERT_GE(out.size(), white.size());
    EXPECT_EQ(out.substr(out.size() - white.size()), white);
  } else {
    EXPECT_FALSE(has(out, "m")) << "a colour was sent";
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, BounceKeyEnds,
                         ::testing::Values(KeyCase{"DuringWipe", 400, false},
                                           KeyCase{"BeforeLastWipeStep", 959, false},
                                           KeyCase{"AtFirstBouncePoll", 960, true},
                                           KeyCase{"DuringBounce", 960 + 37, true}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(BounceRun, KeyAfterTheWipeSeesTheFiveBouncersDrawnOnce) {
  ScriptedHost host;
  host.add_key(kWipeSteps);
  Services io(host);
  EXPECT_EQ(run(io), 0);
  const std::string& out = host.output;
  ScreenModel screen;
  screen.fill('Q');
  screen.feed_sjis(out);
  for (const Bouncer& b : initial_state.bouncers) {
    expect_figure(screen, b.row, b.column, "@\\@", b.colour);
  }
  int shown = 0;
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) shown += !screen.blank(row, column);
  }
  EXPECT_EQ(shown, kBouncerCount * 3) << "the clear left something, or a figure moved";
  const std::string white = "\x1b[37m";
  EXPECT_EQ(out.substr(out.size() - white.size()), white);
}

}  // namespace
}  // namespace kv::bounce
