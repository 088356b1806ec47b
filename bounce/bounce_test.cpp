// bounce on the scripted host: the walkers' sweep, the bouncers' first
// moves and turns, their bounds over a long run, the ways it ends, and the
// same at other screen sizes, too small ones and resizes.
#include "bounce/bounce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "harness/cases.h"
#include "harness/screen_check.h"
#include "harness/screen_model.h"
#include "harness/scripted_host.h"
#include "harness/stream_reader.h"
#include "harness/text.h"

namespace kv::bounce {
namespace {

using kv::testing::case_name;
using kv::testing::has;
using kv::testing::kProgramClear;
using kv::testing::NamedCase;
using kv::testing::palette_of;
using kv::testing::ScreenCheck;
using kv::testing::ScreenModel;
using kv::testing::ScriptedHost;
using kv::testing::size_name;
using kv::testing::StreamEvent;

const std::string kWhite = "\x1b[37m";

// Value number n (1-based) of a generator that was never seeded.
int unseeded_value(int n) {
  ScriptedHost host;
  Services reference(host);
  int value = 0;
  for (int i = 0; i < n; ++i) value = reference.random_next();
  return value;
}

// Expects the figure at (row, column) to read `glyph` in the given colour.
void expect_figure(const ScreenModel& screen, int row, int column, const char* glyph, int colour) {
  for (int i = 0; i < 3; ++i) {
    auto cell = screen.cell(row, column + i);
    EXPECT_EQ(cell.text, std::string(1, glyph[i])) << "row " << row << " column " << column + i;
    EXPECT_EQ(cell.foreground, palette_of(colour)) << "row " << row << " column " << column + i;
  }
}

struct WalkerCase : NamedCase {
  bool down;
  Walker from;
  Walker to;
  const char* glyph;
  ScreenSize size = {};
};

class BounceWalkerStep : public ::testing::TestWithParam<WalkerCase> {};

TEST_P(BounceWalkerStep, ErasesMovesAndRedraws) {
  const WalkerCase& c = GetParam();
  ScriptedHost host(c.size);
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
  ScreenModel screen(c.size.rows, c.size.columns);
  screen.fill('Q');
  screen.feed_sjis(host.output);
  EXPECT_EQ(screen.cell(c.from.row, c.from.column).text, " ");
  EXPECT_EQ(screen.cell(c.to.row, c.to.column).text, c.glyph);
  int untouched = 0;
  for (int row = 1; row <= c.size.rows; ++row) {
    for (int column = 1; column <= c.size.columns; ++column) {
      untouched += screen.cell(row, column).text == "Q";
    }
  }
  EXPECT_EQ(untouched, c.size.rows * c.size.columns - 2);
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
                      WalkerCase{"UpTurnsAtColumn80", false, {23, 80, 0}, {22, 80, 1}, ">"},
                      WalkerCase{"GoesOnPastColumn80OnAWiderScreen", true, {1, 80, 0}, {1, 81, 0},
                                 "-", {30, 100}},
                      WalkerCase{"DownTurnsAtTheLastOddColumn", true, {1, 7, 0}, {2, 7, 1}, "-",
                                 {3, 7}},
                      WalkerCase{"UpTurnsAtTheLastColumnOfATallScreen", false, {79, 24, 0},
                                 {78, 24, 1}, ">", {80, 24}}),
    case_name);

TEST(BounceWipe, SweepsEveryCellWithoutColourOrChanceThenClears) {
  ScriptedHost host;
  Services io(host);
  State state = initial_state(24, 80);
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

  ASSERT_GE(host.output.size(), kProgramClear.size());
  ASSERT_EQ(host.output.substr(host.output.size() - kProgramClear.size()), kProgramClear);
  EXPECT_EQ(host.output.find(kProgramClear), host.output.size() - kProgramClear.size());

  ScreenModel screen;
  screen.fill('Q');
  screen.feed_sjis(host.output.substr(0, host.output.size() - kProgramClear.size()));
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const char* expected = " ";
      if (row == 13 && column == 1) expected = "-";
      if (row == 12 && column == 80) expected = ">";
      ASSERT_EQ(screen.cell(row, column).text, expected) << "row " << row << " column " << column;
    }
  }
}

// Sizes (rows, columns) from the smallest the program draws on up to 400
// by 150: odd and even, wide and tall.
const ScreenSize kSizes[] = {
    {2, 6},   {3, 7},   {2, 7},   {3, 6},    {25, 81},   {23, 79},
    {25, 80}, {24, 81}, {80, 24}, {50, 200}, {150, 400}, {24, 80},
};

class BounceAtSize : public ::testing::TestWithParam<ScreenSize> {};

// At every size the walkers blank every cell once between them (the middle
// one of an odd count too), stay on the screen, keep one poll and one delay
// of 32000 counts per step pair, and the screen is cleared after them.
TEST_P(BounceAtSize, WipeSweepsEveryCellOnceThenClears) {
  const ScreenSize size = GetParam();
  const int cells = size.rows * size.columns;
  ScriptedHost host(size);
  ScreenCheck check;
  check.follow(host);
  const std::string& bytes = host.output;
  std::set<std::pair<int, int>> blanked;
  check.on_event = [&](const StreamEvent& e) {
    if (e.kind == StreamEvent::Kind::glyph && e.byte == ' ') blanked.insert({e.row, e.column});
  };
  Services io(host);
  State state = initial_state(size.rows, size.columns);
  ASSERT_EQ(run_wipe(io, state), 0);

  const auto pairs = static_cast<std::uint64_t>((cells + 1) / 2);
  EXPECT_EQ(host.polls, pairs);
  EXPECT_EQ(host.busy_delays, pairs);
  EXPECT_EQ(host.busy_counts, pairs * 32000u);
  EXPECT_EQ(check.faults(), 0u) << check.first_fault();
  EXPECT_EQ(blanked.size(), static_cast<std::size_t>(cells)) << "cells blanked";
  EXPECT_EQ(io.random_next(), unseeded_value(1)) << "the wipe drew a random value";
  EXPECT_FALSE(has(bytes, "m")) << "a colour was sent";
  ASSERT_GE(bytes.size(), kProgramClear.size());
  EXPECT_EQ(bytes.find(kProgramClear), bytes.size() - kProgramClear.size())
      << "the clear is not last, or twice";

  // Before the clear nothing but a walker shows (where the two crossed in
  // the last step, the second one's erasing blanked the first).
  ScreenModel screen(size.rows, size.columns);
  screen.fill('Q');
  screen.feed_sjis(std::string_view(bytes).substr(0, bytes.size() - kProgramClear.size()));
  for (int row = 1; row <= size.rows; ++row) {
    for (int column = 1; column <= size.columns; ++column) {
      auto here = [&](const Walker& w) { return w.row == row && w.column == column; };
      const bool walker = std::any_of(std::begin(state.walkers), std::end(state.walkers), here);
      const std::string text = screen.cell(row, column).text;
      if (walker) {
        EXPECT_TRUE(text == " " || text == "-" || text == "<" || text == ">") << text;
      } else {
        ASSERT_EQ(text, " ") << "row " << row << " column " << column;
      }
    }
  }
  screen.feed_sjis(kProgramClear);
  for (int row = 1; row <= size.rows; ++row) {
    EXPECT_EQ(screen.row_text(row), std::string(static_cast<std::size_t>(size.columns), ' '));
  }
}

// A long bounce phase at every size: each figure stays whole within
// columns 1 to columns - 2 and rows 1 to rows, reaches all four edges of
// that field, and each step keeps its one poll and its delay of 60000.
TEST_P(BounceAtSize, FiguresStayInTheFieldAndReachEveryEdge) {
  const ScreenSize size = GetParam();
  constexpr std::uint64_t steps = 50'000;
  const auto wipe = static_cast<std::uint64_t>(wipe_steps(size.rows, size.columns));
  ScriptedHost host(size);
  ScreenCheck check;
  check.follow(host);
  bool cleared = false;
  std::string text;  // the characters written since the last sequence
  int text_row = 0, text_column = 0, text_code = -1;
  std::uint64_t texts = 0, bad_texts = 0, outside_field = 0;
  struct Reach {
    int top = 999, bottom = 0, left = 999, right = 0;
  } reach[8];
  auto end_text = [&] {
    if (!cleared || text.empty()) {
      text.clear();
      return;
    }
    ++texts;
    if (text != "   " && text != "@\\@" && text != "-\\-") ++bad_texts;
    if (text_column + 2 > size.columns - 2) ++outside_field;
    if (text != "   " && text_code >= 30 && text_code <= 37) {
      Reach& r = reach[testing::colour_number_of(text_code)];
      r.top = std::min(r.top, text_row);
      r.bottom = std::max(r.bottom, text_row);
      r.left = std::min(r.left, text_column);
      r.right = std::max(r.right, text_column);
    }
    text.clear();
  };
  std::string last_colour;
  check.on_event = [&](const StreamEvent& e) {
    if (e.kind == StreamEvent::Kind::glyph) {
      if (text.empty()) {
        text_row = e.row;
        text_column = e.column;
        text_code = e.code;
      }
      text += e.byte;
      return;
    }
    end_text();
    if (e.kind == StreamEvent::Kind::clear) cleared = true;
    if (e.kind == StreamEvent::Kind::colour) last_colour = "\x1b[" + std::to_string(e.code) + "m";
  };
  host.add_key(wipe + steps);
  Services io(host);
  EXPECT_EQ(run(io), 0);
  end_text();

  EXPECT_EQ(host.polls, wipe + steps + 1);
  EXPECT_EQ(host.busy_delays, wipe + steps);
  EXPECT_EQ(host.busy_counts, wipe * 32000u + steps * 60000u);
  EXPECT_EQ(host.keys_read, 1);
  EXPECT_TRUE(cleared);
  EXPECT_EQ(check.faults(), 0u) << check.first_fault();
  EXPECT_EQ(texts, 2 * steps + kBouncerCount) << "each step erases and draws";
  EXPECT_EQ(bad_texts, 0u);
  EXPECT_EQ(outside_field, 0u);
  for (const Bouncer& b : initial_state(size.rows, size.columns).bouncers) {
    const Reach& r = reach[b.colour];
    EXPECT_EQ(r.top, 1) << "colour " << b.colour;
    EXPECT_EQ(r.bottom, size.rows) << "colour " << b.colour;
    EXPECT_EQ(r.left, 1) << "colour " << b.colour;
    EXPECT_EQ(r.right, size.columns - 4) << "colour " << b.colour;
  }
  EXPECT_EQ(last_colour, kWhite);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BounceAtSize, ::testing::ValuesIn(kSizes), case_name);

struct StartCase {
  ScreenSize size;
  int right, centre_column, centre_row;
};

// The figures start in the corners of their field (left column 1 to the
// right edge, row 1 to the last) and in its centre; the walkers in the
// first and the last cell of the screen.
TEST(Bounce, StartingPlacesFollowTheCornersAndTheCentre) {
  constexpr StartCase cases[] = {
      {{24, 80}, 76, 38, 12}, {{25, 81}, 77, 39, 13},  {{23, 79}, 75, 38, 12},
      {{2, 6}, 2, 1, 1},      {{3, 7}, 3, 2, 2},       {{80, 24}, 20, 10, 40},
      {{50, 200}, 196, 98, 25}, {{150, 400}, 396, 198, 75},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(size_name(c.size));
    const int rows = c.size.rows;
    const State s = initial_state(rows, c.size.columns);
    EXPECT_EQ(right_edge(c.size.columns), c.right);
    const int places[kBouncerCount][2] = {
        {1, rows}, {c.right, rows}, {1, 1}, {c.right, 1}, {c.centre_column, c.centre_row}};
    for (int i = 0; i < kBouncerCount; ++i) {
      EXPECT_EQ(s.bouncers[i].column, places[i][0]) << "bouncer " << i + 1;
      EXPECT_EQ(s.bouncers[i].row, places[i][1]) << "bouncer " << i + 1;
      EXPECT_EQ(s.bouncers[i].colour, i + 2);
      EXPECT_EQ(s.bouncers[i].blink, 0);
      EXPECT_EQ(s.bouncers[i].direction, initial_state(24, 80).bouncers[i].direction);
    }
    EXPECT_EQ(s.walkers[0].row, 1);
    EXPECT_EQ(s.walkers[0].column, 1);
    EXPECT_EQ(s.walkers[0].heading, 0);
    EXPECT_EQ(s.walkers[1].row, rows);
    EXPECT_EQ(s.walkers[1].column, c.size.columns);
    EXPECT_EQ(s.walkers[1].heading, 1);

    // The first drawings of the bounce phase are there.
    ScriptedHost host(c.size);
    host.add_key(static_cast<std::uint64_t>(wipe_steps(rows, c.size.columns)));
    Services io(host);
    EXPECT_EQ(run(io), 0);
    std::vector<testing::Paint> figures;
    for (const testing::Paint& p : testing::read_paints(host.output)) {
      if (p.text == "@\\@") figures.push_back(p);
    }
    ASSERT_EQ(figures.size(), static_cast<std::size_t>(kBouncerCount));
    for (int i = 0; i < kBouncerCount; ++i) {
      const testing::Paint& figure = figures[static_cast<std::size_t>(i)];
      EXPECT_EQ(figure.column, places[i][0]);
      EXPECT_EQ(figure.row, places[i][1]);
      EXPECT_EQ(testing::colour_number_of(figure.code), i + 2);
    }
  }
}

// Runs the bounce phase from the first table values until a key arrives
// after `steps` bouncer steps.
struct BounceRun {
  ScriptedHost host;
  Services io{host};
  State state = initial_state(24, 80);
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
    EXPECT_EQ(b.direction, initial_state(24, 80).bouncers[i].direction) << "bouncer " << i + 1;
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

TEST(BounceRun, KeyPendingAtStartShowsOnlyTheTwoFirstGlyphs) {
  ScriptedHost host;
  host.add_key(0);
  Services io(host);
  EXPECT_EQ(run(io), 0);
  EXPECT_EQ(host.keys_read, 1);
  EXPECT_EQ(host.reads_without_key, 0);
  EXPECT_EQ(host.busy_delays, 0u);
  EXPECT_FALSE(has(host.output, "m"));
  EXPECT_FALSE(has(host.output, kProgramClear));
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
    host.add_key(960u + 40 * kBouncerCount);
    Services io(host);
    EXPECT_EQ(run(io), 0);
    out = host.output;
  }
  EXPECT_EQ(outputs[0], outputs[1]);
}

struct KeyCase : NamedCase {
  std::uint64_t after_polls;
  bool bounce_phase;  // the screen was cleared and colour 7 ends the output
};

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
  EXPECT_EQ(has(out, kProgramClear), c.bounce_phase);
  if (c.bounce_phase) {
    ASSERT_GE(out.size(), kWhite.size());
    EXPECT_EQ(out.substr(out.size() - kWhite.size()), kWhite);
  } else {
    EXPECT_FALSE(has(out, "m")) << "a colour was sent";
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, BounceKeyEnds,
                         ::testing::Values(KeyCase{"DuringWipe", 400, false},
                                           KeyCase{"BeforeLastWipeStep", 959, false},
                                           KeyCase{"AtFirstBouncePoll", 960, true},
                                           KeyCase{"DuringBounce", 960 + 37, true}),
                         case_name);

TEST(BounceRun, KeyAfterTheWipeSeesTheFiveBouncersDrawnOnce) {
  ScriptedHost host;
  host.add_key(960u);
  Services io(host);
  EXPECT_EQ(run(io), 0);
  const std::string& out = host.output;
  ScreenModel screen;
  screen.fill('Q');
  screen.feed_sjis(out);
  for (const Bouncer& b : initial_state(24, 80).bouncers) {
    expect_figure(screen, b.row, b.column, "@\\@", b.colour);
  }
  int shown = 0;
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) shown += !screen.blank(row, column);
  }
  EXPECT_EQ(shown, kBouncerCount * 3) << "the clear left something, or a figure moved";
  EXPECT_EQ(out.substr(out.size() - kWhite.size()), kWhite);
}

// A screen too small for the figures is blanked and waited on; the key
// that ends the wait is read and the program ends with 0.
TEST(BounceRun, TooSmallAScreenIsBlankedUntilTheKey) {
  constexpr ScreenSize too_small[] = {{1, 1}, {1, 80}, {24, 5}, {2, 5}, {1, 6}, {999, 5}, {1, 999}};
  for (const ScreenSize size : too_small) {
    SCOPED_TRACE(size_name(size));
    EXPECT_FALSE(fits(size.rows, size.columns));
    ScriptedHost host(size);
    host.add_key(3);
    host.add_key(3, 'y');
    Services io(host);
    EXPECT_EQ(run(io), 0);
    EXPECT_EQ(host.output, kProgramClear);
    EXPECT_EQ(host.waits_for_event, 1);
    EXPECT_EQ(host.waits_without_event, 0);
    EXPECT_EQ(host.keys_read, 1);
    EXPECT_EQ(host.reads_without_key, 0);
    EXPECT_EQ(host.busy_delays, 0u);
  }
  EXPECT_TRUE(fits(2, 6));
}

struct ResizeCase : NamedCase {
  ScreenSize from;
  std::uint64_t after_polls;  // the resize is seen by the next poll
  std::vector<ScreenSize> to;  // waiting at once; the last one counts
  std::uint64_t polls_after;   // the key comes this many polls into the new start
};

class BounceResize : public ::testing::TestWithParam<ResizeCase> {};

// The draws a run made: the position in the unseeded sequence of the value
// it would draw next, less one.
int draws_made(Services& io) {
  const int next = io.random_next();
  ScriptedHost host;
  Services reference(host);
  for (int made = 0; made < 100'000; ++made) {
    if (reference.random_next() == next) return made;
  }
  return -1;
}

// A resize ends the run at the old size exactly where a key would have
// ended it; then the screen is cleared and the program starts over at the
// new size as if just started, except that the generator goes on with its
// sequence: the bytes are those of the run ended by a key there, a clear,
// and those of a fresh run at the new size that first drew as many values.
TEST_P(BounceResize, StartsOverAtTheNewSizeWithTheGeneratorGoingOn) {
  const ResizeCase& c = GetParam();

  ScriptedHost before(c.from);
  before.add_key(c.after_polls);
  Services before_io(before);
  EXPECT_EQ(run(before_io), 0);
  const int draws = draws_made(before_io);
  ASSERT_GE(draws, 0);

  ScriptedHost fresh(c.to.back());
  fresh.add_key(c.polls_after);
  Services fresh_io(fresh);
  for (int i = 0; i < draws; ++i) fresh_io.random_next();
  EXPECT_EQ(run(fresh_io), 0);
  std::string fresh_output = fresh.output;
  // One clear is enough.
  if (fresh_output.starts_with(kProgramClear)) fresh_output.erase(0, kProgramClear.size());

  ScriptedHost host(c.from);
  for (const ScreenSize size : c.to) host.add_resize(c.after_polls, size);
  // The poll that sees the resize, and the one that makes sure no key waits.
  host.add_key(c.after_polls + 2 + c.polls_after);
  ScreenCheck check;
  check.follow(host);
  Services io(host);
  EXPECT_EQ(run(io), 0);
  EXPECT_EQ(host.keys_read, 1);
  EXPECT_EQ(check.faults(), 0u) << check.first_fault();
  const std::string& output = host.output;
  EXPECT_EQ(host.size, c.to.back());
  EXPECT_EQ(io.rows(), c.to.back().rows);
  EXPECT_EQ(io.columns(), c.to.back().columns);
  ASSERT_EQ(output.size(), before.output.size() + kProgramClear.size() + fresh_output.size());
  EXPECT_EQ(output.substr(0, before.output.size()), before.output) << "the run before";
  EXPECT_EQ(output.substr(before.output.size(), kProgramClear.size()), kProgramClear);
  EXPECT_EQ(output.substr(before.output.size() + kProgramClear.size()), fresh_output)
      << "the new start";
}

INSTANTIATE_TEST_SUITE_P(
    Resizes, BounceResize,
    ::testing::Values(
        ResizeCase{"GrowDuringTheWipe", {24, 80}, 400, {{30, 100}}, 2000},
        ResizeCase{"ShrinkDuringTheWipe", {24, 80}, 10, {{10, 40}}, 300},
        ResizeCase{"GrowDuringTheBounce", {24, 80}, 960 + 37, {{50, 200}}, 5000 + 300},
        ResizeCase{"ShrinkDuringTheBounceToAnOddSize", {24, 80}, 960 + 500, {{7, 9}}, 32 + 300},
        ResizeCase{"SeveralAtOnceEndInTheLast", {24, 80}, 1200, {{30, 100}, {5, 20}, {13, 41}},
                   600},
        ResizeCase{"ToTooSmall", {24, 80}, 1200, {{1, 1}}, 5},
        ResizeCase{"FromTooSmall", {1, 3}, 0, {{24, 80}}, 960 + 40},
        ResizeCase{"FromTooSmallToTooSmall", {1, 3}, 0, {{4, 4}}, 7},
        ResizeCase{"AtTheFirstPoll", {24, 80}, 0, {{24, 81}}, 700}),
    case_name);

// Resizes one after the other, growing and shrinking, each seen in a
// different phase: every byte stays on the screen in force when it is
// written, and a key still ends it.
TEST(BounceResize, OneAfterAnotherStayOnTheScreen) {
  ScriptedHost host({24, 80});
  host.add_resize(100, {40, 120});
  host.add_resize(100 + 2400 + 50, {12, 30});
  host.add_resize(100 + 2400 + 50 + 180 + 10, {1, 1});
  host.add_resize(100 + 2400 + 50 + 180 + 10 + 5, {150, 400});
  host.add_key(100 + 2400 + 50 + 180 + 10 + 5 + 30000 + 100);
  ScreenCheck check;
  check.follow(host);
  Services io(host);
  EXPECT_EQ(run(io), 0);
  EXPECT_EQ(check.faults(), 0u) << check.first_fault();
  EXPECT_EQ(host.keys_read, 1);
  EXPECT_EQ(host.reads_without_key, 0);
  EXPECT_EQ(host.waits_for_event, 1);
  EXPECT_EQ(host.size, (ScreenSize{150, 400}));
  // Four start-overs (the one onto 1x1 is also its blanking) and the ends
  // of the wipes at 120x40, 30x12 and 400x150.
  EXPECT_EQ(check.clears(), 4u + 3u);
}

}  // namespace
}  // namespace kv::bounce
