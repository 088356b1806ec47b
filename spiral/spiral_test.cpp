// The spiral on the scripted host; what the screen shows is read back
// through the libvterm screen model.
#include "spiral/spiral.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "harness/cases.h"
#include "harness/glyphs.h"
#include "harness/screen_check.h"
#include "harness/screen_model.h"
#include "harness/scripted_host.h"
#include "harness/stream_reader.h"
#include "harness/text.h"

namespace kv::spiral {
namespace {

using kv::testing::case_name;
using kv::testing::colour_number_of;
using kv::testing::kMiddleDotSjis;
using kv::testing::kMiddleDotUtf8;
using kv::testing::kProgramClear;
using kv::testing::NamedCase;
using kv::testing::off_screen;
using kv::testing::palette_of;
using kv::testing::ScreenCheck;
using kv::testing::ScreenModel;
using kv::testing::ScriptedHost;
using kv::testing::split_at;
using kv::testing::StreamEvent;
using kv::testing::StreamReader;

// What the output stream does, read through the shared stream reader: every
// cursor positioning, and every character other than a space written, with
// the colour number then in force.
struct Written {
  int row;
  int column;
  int colour;  // -1 before any colour was set
  char byte;
};
struct Trace {
  std::vector<std::pair<int, int>> positions;
  std::vector<Written> glyphs;
  bool well_formed = true;
};

Trace trace(const std::string& out) {
  Trace t;
  StreamReader reader([&t](const StreamEvent& e) {
    if (e.kind == StreamEvent::Kind::move) t.positions.emplace_back(e.row, e.column);
    if (e.kind == StreamEvent::Kind::glyph && e.byte != ' ') {
      t.glyphs.push_back({e.row, e.column, colour_number_of(e.code), e.byte});
    }
    if (e.kind == StreamEvent::Kind::clear || e.kind == StreamEvent::Kind::other ||
        (e.kind == StreamEvent::Kind::colour && (e.code < 30 || e.code > 37))) {
      t.well_formed = false;
    }
  });
  reader.feed(out);
  t.well_formed = t.well_formed && reader.well_formed();
  return t;
}

bool closed(const SpiralState& s, int k) {
  return s.right_bound[k] - s.left_bound[k] == 0 || s.bottom_bound[k] - s.top_bound[k] == 0;
}

// A state at the start of a set-up, crawler k (1 to 6) in colour number k.
SpiralState fresh(int number, int rows = 24, int columns = 80) {
  SpiralState state{};
  set_up_crawlers(state, number, rows, columns);
  state.colour[0] = 7;
  for (int k = 1; k < kCrawlerCount; ++k) state.colour[k] = static_cast<std::int16_t>(k);
  return state;
}

struct SetUpCase : NamedCase {
  int number;
  int first_row, first_column;  // crawler 0 after the first step
  int row_per_crawler, column_per_crawler;
  int corner_row, corner_column;  // where the chain began, blank after the first step
  int pass_steps;
};

const SetUpCase kSetUpCases[] = {
    {"TopRowRightwards", 0, 1, 8, 0, -1, 1, 1, 1857},
    {"RightColumnDownwards", 1, 8, 80, -1, 0, 1, 80, 1858},
    {"BottomRowLeftwards", 2, 24, 73, 0, +1, 24, 80, 1857},
    {"LeftColumnUpwards", 3, 17, 1, +1, 0, 24, 1, 1858},
};

class SpiralSetUp : public ::testing::TestWithParam<SetUpCase> {};

TEST_P(SpiralSetUp, FirstStepMovesTheWholeChainOneCell) {
  const SetUpCase& c = GetParam();
  ScriptedHost host;
  Services io(host);
  SpiralState state = fresh(c.number);
  ScreenModel screen;
  screen.fill('Q');
  ASSERT_EQ(spiral_step(io, state), 1);
  EXPECT_EQ(host.polls, 100u);
  screen.feed_sjis(host.output);

  for (int k = 0; k < kCrawlerCount; ++k) {
    int row = c.first_row + k * c.row_per_crawler;
    int column = c.first_column + k * c.column_per_crawler;
    SCOPED_TRACE("crawler " + std::to_string(k));
    EXPECT_EQ(state.row[k], row);
    EXPECT_EQ(state.column[k], column);
    kv::testing::Cell cell = screen.cell(row, column);
    EXPECT_EQ(cell.text, k == 6 ? std::string(kMiddleDotUtf8) : std::string(1, kCrawlerGlyphs[k]));
    EXPECT_EQ(cell.width, 1);
    EXPECT_EQ(cell.foreground, palette_of(state.colour[k]));
  }
  EXPECT_EQ(screen.cell(c.corner_row, c.corner_column).text, " ");
  int untouched = 0;
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) untouched += screen.cell(row, column).text == "Q";
  }
  EXPECT_EQ(untouched, 24 * 80 - 8) << "seven crawlers and one blank corner";
}

TEST_P(SpiralSetUp, UninterruptedPassBlanksTheScreenAndStaysOnIt) {
  const SetUpCase& c = GetParam();
  ScriptedHost host;
  Services io(host);
  SpiralState state = fresh(c.number);
  ScreenModel screen;
  screen.fill('Q');
  int steps = 1;
  while (spiral_step(io, state) == 1 && steps <= 3000) ++steps;

  EXPECT_EQ(steps, c.pass_steps);
  EXPECT_TRUE(closed(state, 0)) << "crawler 0 is the one found closed";
  EXPECT_EQ(host.polls, static_cast<std::uint64_t>(steps) * 100 + 160);
  screen.feed_sjis(host.output);
  for (int row = 1; row <= 24; ++row) {
    EXPECT_EQ(screen.row_text(row), std::string(80, ' ')) << "row " << row;
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(screen.cell(row, column).text, " ") << row << "," << column;
    }
  }
  Trace t = trace(host.output);
  ASSERT_TRUE(t.well_formed);
  EXPECT_EQ(off_screen(host.output, ScreenSize{24, 80}), "");
  for (const Written& w : t.glyphs) {
    ASSERT_EQ(w.byte == '@', w.colour == 7) << "crawler 0 is always white";
  }
}

INSTANTIATE_TEST_SUITE_P(Spiral, SpiralSetUp, ::testing::ValuesIn(kSetUpCases), case_name);

// Where the terminal's font lacks the half-width middle dot, the last
// crawler draws its stand-in instead (U+00B7 in UTF-8, or "." for a
// Shift-JIS terminal), in the same cell and colour: a whole pass is the
// katakana one with only that character replaced.
TEST(SpiralGlyphs, LastCrawlerDrawsTheStandInOfTheFont) {
  auto pass = [](Glyphs glyphs) {
    ScriptedHost host;
    host.font_glyphs = glyphs;
    Services io(host);
    SpiralState state = fresh(0);
    while (spiral_step(io, state) == 1) {
    }
    return host.output;
  };
  const std::string katakana = pass(Glyphs::katakana);
  ASSERT_TRUE(kv::testing::has(katakana, kMiddleDotSjis));
  for (const auto& c : kv::testing::kMiddleDotStandIns) {
    EXPECT_EQ(pass(c.glyphs), kv::testing::replace_all(katakana, kMiddleDotSjis, c.dot)) << c.dot;
  }
}

// Each pass takes exactly eight values from the generator: the set-up, then
// a colour for each crawler, crawler 0's thrown away for white.
TEST(SpiralPass, TakesEightValuesAndKeepsCrawlerZeroWhite) {
  for (unsigned seed : {0u, 63u, 3481u}) {
    ScriptedHost host;
    Services io(host);
    ScriptedHost reference_host;
    Services reference(reference_host);
    io.random_seed(seed);
    reference.random_seed(seed);
    bool seen[kSetUpCount] = {};
    for (int pass = 0; pass < 40; ++pass) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " pass " + std::to_string(pass));
      SpiralState state{};
      start_pass(io, state);
      int number = reference.random_next() % 4;
      seen[number] = true;
      SpiralState expected = fresh(number);
      for (int k = 0; k < kCrawlerCount; ++k) {
        expected.colour[k] = static_cast<std::int16_t>(reference.random_next() % 7 + 1);
      }
      expected.colour[0] = 7;
      for (int k = 0; k < kCrawlerCount; ++k) {
        EXPECT_EQ(state.colour[k], expected.colour[k]) << k;
        EXPECT_EQ(state.row[k], expected.row[k]) << k;
        EXPECT_EQ(state.column[k], expected.column[k]) << k;
        EXPECT_EQ(state.row_step[k], expected.row_step[k]) << k;
        EXPECT_EQ(state.column_step[k], expected.column_step[k]) << k;
      }
    }
    EXPECT_EQ(io.random_next(), reference.random_next());
    for (bool s : seen) EXPECT_TRUE(s);
    EXPECT_EQ(host.output, "") << "setting up draws nothing";
  }
}

struct SeedCase : NamedCase {
  int hour, minute, second;
  unsigned seed;
};

class SpiralRun : public ::testing::TestWithParam<SeedCase> {};

// Three passes in a row: each starts with the set-up and colours that the
// generator seeded once with second x minute gives, on the screen the last left.
TEST_P(SpiralRun, SeedsOnceAndStartsEachPassFromTheGenerator) {
  ScriptedHost host;
  host.set_time(GetParam().hour, GetParam().minute, GetParam().second);
  host.tick_per_reading = 37;
  constexpr std::uint64_t longest_pass_polls = 1858 * 100 + 160 + 1;
  host.add_key(2 * longest_pass_polls + 500);
  Services io(host);
  EXPECT_EQ(run(io), 0);
  EXPECT_EQ(host.clock_readings, 1);
  EXPECT_EQ(host.keys_read, 1);
  EXPECT_EQ(host.reads_without_key, 0);

  ScriptedHost reference_host;
  Services reference(reference_host);
  reference.random_seed(GetParam().seed);
  const std::string wipe_end = "\x1b[13;79H \x1b[13;80H ";
  std::size_t start = 0;
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    int number = reference.random_next() % 4;
    SpiralState expected = fresh(number);
    for (int k = 0; k < kCrawlerCount; ++k) {
      expected.colour[k] = static_cast<std::int16_t>(reference.random_next() % 7 + 1);
    }
    expected.colour[0] = 7;
    ScriptedHost scratch_host;
    Services scratch(scratch_host);
    spiral_step(scratch, expected);

    std::size_t end = host.output.find(wipe_end, start);
    if (pass < 2) {
      ASSERT_NE(end, std::string::npos);
    }
    Trace t = trace(host.output.substr(start, end == std::string::npos ? end : end - start));
    ASSERT_GE(t.glyphs.size(), 7u);
    for (int k = 0; k < kCrawlerCount; ++k) {
      const Written& w = t.glyphs[static_cast<std::size_t>(k)];
      EXPECT_EQ(w.byte, kCrawlerGlyphs[k]);
      EXPECT_EQ(w.row, expected.row[k]) << k;
      EXPECT_EQ(w.column, expected.column[k]) << k;
      EXPECT_EQ(w.colour, expected.colour[k]) << k;
    }
    if (end != std::string::npos) start = end + wipe_end.size();
  }
  EXPECT_EQ(host.output.find(wipe_end, start), std::string::npos) << "a third pass ended";
}

INSTANTIATE_TEST_SUITE_P(Spiral, SpiralRun,
                         ::testing::Values(SeedCase{"SevenPastNine", 10, 7, 9, 63},
                                           SeedCase{"OnTheHour", 10, 0, 30, 0},
                                           SeedCase{"ZeroSeconds", 8, 15, 0, 0},
                                           SeedCase{"LastSecond", 23, 59, 59, 3481}),
                         case_name);

struct KeyCase : NamedCase {
  std::uint64_t after_polls;
  int steps_drawn;
};

class SpiralKey : public ::testing::TestWithParam<KeyCase> {};

// A key stops the program at its next poll: the steps before it are on the
// screen, nothing after, and exactly one byte is read.
TEST_P(SpiralKey, EndsAtTheNextPoll) {
  ScriptedHost host;
  host.set_time(12, 34, 56);
  host.add_key(GetParam().after_polls, 'k');
  host.add_key(0, 'z');
  Services io(host);
  EXPECT_EQ(run(io), 0);
  EXPECT_EQ(host.keys_read, 1);

  ScriptedHost reference_host;
  Services reference(reference_host);
  reference.random_seed(34 * 56);
  SpiralState state{};
  start_pass(reference, state);
  for (int i = 0; i < GetParam().steps_drawn; ++i) ASSERT_EQ(spiral_step(reference, state), 1);
  EXPECT_EQ(host.output, reference_host.output);
}

INSTANTIATE_TEST_SUITE_P(Spiral, SpiralKey,
                         ::testing::Values(KeyCase{"PendingAtStart", 0, 0},
                                           KeyCase{"DuringSecondStep", 150, 1},
                                           KeyCase{"BeforeThirdStep", 200, 2}),
                         case_name);

struct WipeCase : NamedCase {
  int number;
  int cells_wiped;  // before the key is seen
};

class SpiralWipe : public ::testing::TestWithParam<WipeCase> {};

// A key during the centre wipe stops it before the next cell; the rest of
// rows 12 and 13, crawler characters included, stays as it was.
TEST_P(SpiralWipe, KeyLeavesTheRestOfTheCentreRows) {
  const WipeCase& c = GetParam();
  ScriptedHost host;
  Services io(host);
  SpiralState state = fresh(c.number);
  ScreenModel before;
  ScreenModel after;
  before.fill('Q');
  after.fill('Q');
  for (int steps = 0; !closed(state, 0); ++steps) {
    ASSERT_LT(steps, 2000);
    ASSERT_EQ(spiral_step(io, state), 1);
  }
  before.feed_sjis(host.output);
  after.feed_sjis(host.output);
  host.output.clear();
  host.add_key(host.polls + 100 + static_cast<std::uint64_t>(c.cells_wiped));
  ASSERT_EQ(spiral_step(io, state), 0);
  after.feed_sjis(host.output);

  Trace t = trace(host.output);
  ASSERT_EQ(t.positions.size(), 1u + static_cast<std::size_t>(c.cells_wiped));
  EXPECT_EQ(t.positions[0], std::make_pair(int{state.row[0]}, int{state.column[0]}));
  EXPECT_TRUE(t.glyphs.empty());
  int glyphs_left = 0;
  for (int i = 0; i < 160; ++i) {
    int row = 12 + i / 80;
    int column = 1 + i % 80;
    SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
    if (i < c.cells_wiped || (row == state.row[0] && column == state.column[0])) {
      EXPECT_EQ(after.cell(row, column).text, " ");
      continue;
    }
    kv::testing::Cell was = before.cell(row, column);
    kv::testing::Cell now = after.cell(row, column);
    EXPECT_EQ(now.text, was.text);
    EXPECT_EQ(now.foreground, was.foreground);
    glyphs_left += now.text != " ";
  }
  EXPECT_GT(glyphs_left, 0) << "the case should leave crawler characters to keep";
}

INSTANTIATE_TEST_SUITE_P(Spiral, SpiralWipe,
                         ::testing::Values(WipeCase{"AtTheFirstCell", 0, 0},
                                           WipeCase{"InsideTheChain", 0, 66},
                                           WipeCase{"OnTheSecondRow", 1, 92}),
                         case_name);

struct SizeCase : NamedCase {
  int rows, columns;
};

const SizeCase kSizeCases[] = {
    {"Smallest7x7", 7, 7},       {"Wider8x7", 7, 8},          {"Taller7x8", 8, 7},
    {"Square8x8", 8, 8},         {"Square9x9", 9, 9},         {"NearSquare12x10", 10, 12},
    {"NearSquare10x12", 12, 10}, {"Apart15x12", 12, 15},      {"Odd11x9", 9, 11},
    {"Odd79x23", 23, 79},        {"Wide79x24", 24, 79},       {"Odd81x25", 25, 81},
    {"Odd80x25", 25, 80},        {"Tall24x80", 80, 24},       {"Tall23x79", 79, 23},
    {"Wide200x50", 50, 200},     {"Square150x150", 150, 150}, {"Odd149x150", 150, 149},
    {"Tall150x400", 400, 150},   {"Widest400x150", 150, 400},
};

class SpiralAtSize : public ::testing::TestWithParam<SizeCase> {};

// One uninterrupted pass of each set-up on a screen filled with letters:
// the chain stays whole on the screen after every step, no position lies
// off it, and the centre wipe blanks whole lines of the middle, exactly the
// lines that still hold something when the spiral closes (for one corner
// or another), so that every cell ends blank. A pass takes rows x columns
// - |columns - rows| - 7 steps, one more when the first edge runs along
// the shorter side.
TEST_P(SpiralAtSize, UninterruptedPassBlanksEveryCell) {
  const int rows = GetParam().rows;
  const int columns = GetParam().columns;
  ASSERT_TRUE(fits(rows, columns));
  const bool across = rows <= columns;  // the band's lines are rows
  const int short_side = across ? rows : columns;
  const int long_side = across ? columns : rows;
  std::vector<bool> holding(static_cast<std::size_t>(short_side) + 1);  // before the wipe
  std::vector<int> wiped_lines;

  for (int number = 0; number < kSetUpCount; ++number) {
    SCOPED_TRACE("set-up " + std::to_string(number));
    ScriptedHost host(ScreenSize{rows, columns});
    Services io(host);
    SpiralState state = fresh(number, rows, columns);
    ScreenModel screen(rows, columns);
    screen.fill('Q');
    ScreenCheck check(ScreenSize{rows, columns});
    auto take_output = [&] {
      check.feed(host.output);
      screen.feed_sjis(host.output);
      host.output.clear();
    };

    int steps = 0;
    while (!closed(state, 0)) {
      ASSERT_EQ(spiral_step(io, state), 1) << "step " << steps + 1;
      ++steps;
      for (int k = 0; k < kCrawlerCount; ++k) {
        ASSERT_TRUE(state.row[k] >= 1 && state.row[k] <= rows && state.column[k] >= 1 &&
                    state.column[k] <= columns)
            << "crawler " << k << " after step " << steps;
        for (int j = 0; j < k; ++j) {
          ASSERT_FALSE(state.row[j] == state.row[k] && state.column[j] == state.column[k])
              << "crawlers " << j << " and " << k << " share a cell after step " << steps;
        }
      }
      if (steps % 256 == 0) take_output();
    }
    take_output();
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= columns; ++column) {
        if (row == state.row[0] && column == state.column[0]) continue;  // erased first
        if (!screen.blank(row, column)) holding[static_cast<std::size_t>(across ? row : column)] = true;
      }
    }

    std::uint64_t polls_before = host.polls;
    ASSERT_EQ(spiral_step(io, state), 0);
    ++steps;
    std::vector<StreamEvent> events = kv::testing::read_events(host.output);
    take_output();
    ASSERT_EQ(events.size() % 2, 0u);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].row, state.row[0]);
    EXPECT_EQ(events[0].column, state.column[0]);
    std::vector<int> lines;
    int along = 0;
    for (std::size_t i = 2; i + 1 < events.size(); i += 2) {  // a move and a space for each cell
      ASSERT_EQ(events[i].kind, StreamEvent::Kind::move);
      ASSERT_EQ(events[i + 1].kind, StreamEvent::Kind::glyph);
      ASSERT_EQ(events[i + 1].byte, ' ');
      int line = across ? events[i].row : events[i].column;
      int position = across ? events[i].column : events[i].row;
      if (along == 0) {
        if (!lines.empty()) {
          ASSERT_EQ(line, lines.back() + 1) << "the lines one after the other";
        }
        lines.push_back(line);
      }
      ASSERT_EQ(line, lines.back());
      ASSERT_EQ(position, ++along) << "whole lines, in order";
      if (along == long_side) along = 0;
    }
    EXPECT_EQ(along, 0) << "the wipe ends with a whole line";
    if (number == 0) wiped_lines = lines;
    EXPECT_EQ(lines, wiped_lines) << "the band is the same from every corner";
    EXPECT_EQ(host.polls - polls_before, 100u + lines.size() * static_cast<std::size_t>(long_side));

    bool first_edge_across = kSetUps[number].column_step != 0;
    bool along_shorter_side = rows != columns && first_edge_across == (columns < rows);
    int expected_steps = rows * columns - std::abs(columns - rows) - 7 + (along_shorter_side ? 1 : 0);
    EXPECT_EQ(steps, expected_steps);
    EXPECT_EQ(host.polls,
              static_cast<std::uint64_t>(steps) * 100 + lines.size() * static_cast<std::size_t>(long_side));
    EXPECT_EQ(check.faults(), 0u) << check.first_fault();
    EXPECT_EQ(check.clears(), 0u);
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= columns; ++column) {
        ASSERT_TRUE(screen.blank(row, column)) << row << "," << column;
      }
    }
  }

  std::vector<int> lines_holding;
  for (int line = 1; line <= short_side; ++line) {
    if (holding[static_cast<std::size_t>(line)]) lines_holding.push_back(line);
  }
  EXPECT_EQ(wiped_lines, lines_holding) << "the wipe blanks exactly the lines left to blank";
  ASSERT_FALSE(wiped_lines.empty());
  EXPECT_EQ(wiped_lines.front() + wiped_lines.back(), short_side + 1) << "in the middle";
}

INSTANTIATE_TEST_SUITE_P(Spiral, SpiralAtSize, ::testing::ValuesIn(kSizeCases), case_name);

// Every small size, each set-up: the uninterrupted pass never leaves the
// screen and leaves no cell written with anything but a space.
TEST(SpiralAtEverySmallSize, PassBlanksEveryCell) {
  constexpr int largest = 16;
  for (int rows = kSmallestSide; rows <= largest; ++rows) {
    for (int columns = kSmallestSide; columns <= largest; ++columns) {
      for (int number = 0; number < kSetUpCount; ++number) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows) + " set-up " +
                     std::to_string(number));
        std::vector<char> shown(static_cast<std::size_t>(rows * columns), 'Q');
        ScriptedHost host(ScreenSize{rows, columns});
        ScreenCheck check;
        check.follow(host);
        check.on_event = [&](const StreamEvent& e) {
          if (e.kind != StreamEvent::Kind::glyph) return;
          if (e.row < 1 || e.row > rows || e.column < 1 || e.column > columns) return;
          shown[static_cast<std::size_t>((e.row - 1) * columns + e.column - 1)] = e.byte;
        };
        Services io(host);
        SpiralState state = fresh(number, rows, columns);
        int steps = 1;
        while (spiral_step(io, state) == 1) ASSERT_LT(++steps, rows * columns);
        EXPECT_EQ(check.faults(), 0u) << check.first_fault();
        EXPECT_EQ(std::count(shown.begin(), shown.end(), ' '), rows * columns);
      }
    }
  }
}

const SizeCase kTooSmallCases[] = {
    {"OneByOne", 1, 1},
    {"SixBySix", 6, 6},
    {"SixRowsWide", 6, 80},
    {"SixColumnsTall", 24, 6},
    {"SevenBySix", 6, 7},
    {"SixBySeven", 7, 6},
    {"NineHundredNinetyNineBySix", 6, 999},
};

class SpiralTooSmall : public ::testing::TestWithParam<SizeCase> {};

// A screen that cannot hold the chain along each edge is blanked, and the
// program waits without polling in a loop for the key, which it reads.
TEST_P(SpiralTooSmall, BlanksAndWaitsForTheKey) {
  ScriptedHost host(ScreenSize{GetParam().rows, GetParam().columns});
  host.add_key(1000);
  Services io(host);
  EXPECT_FALSE(fits(io.rows(), io.columns()));
  EXPECT_EQ(run(io), 0);
  EXPECT_EQ(host.output, kProgramClear);
  EXPECT_EQ(host.waits_for_event, 1);
  EXPECT_EQ(host.waits_without_event, 0);
  EXPECT_EQ(host.keys_read, 1);
  EXPECT_EQ(host.reads_without_key, 0);
}

INSTANTIATE_TEST_SUITE_P(Spiral, SpiralTooSmall, ::testing::ValuesIn(kTooSmallCases), case_name);

struct ResizeCase : NamedCase {
  ScreenSize from;
  ScreenSize to;
  std::uint64_t after_polls;
};

class SpiralResize : public ::testing::TestWithParam<ResizeCase> {};

// A resize is seen at the next poll, as a key would be: what was drawn
// until then is all there is at the old size; then the screen is cleared
// and a pass starts at the new size with the generator's next values.
TEST_P(SpiralResize, StartsOverAtTheNewSizeWithoutSeedingAgain) {
  const ResizeCase& c = GetParam();
  constexpr int minute = 34;
  constexpr int second = 56;
  ScriptedHost host(c.from);
  host.set_time(12, minute, second);
  host.add_resize(c.after_polls, c.to);
  host.add_key(c.after_polls + 50'000);
  Services io(host);
  EXPECT_EQ(run(io), 0);
  EXPECT_EQ(host.clock_readings, 1);
  EXPECT_EQ(host.keys_read, 1);
  std::vector<std::string> parts = split_at(host.output, kProgramClear);
  ASSERT_EQ(parts.size(), 2u);

  // As if a key had come instead of the resize.
  ScriptedHost before_host(c.from);
  before_host.set_time(12, minute, second);
  before_host.add_key(c.after_polls);
  Services before(before_host);
  run(before);
  EXPECT_EQ(parts[0], before_host.output);

  // The new pass: the first pass took eight values from the generator.
  ScriptedHost after_host(c.to);
  Services after(after_host);
  after.random_seed(minute * second);
  SpiralState state{};
  start_pass(after, state);
  start_pass(after, state);
  while (after_host.output.size() < parts[1].size()) ASSERT_EQ(spiral_step(after, state), 1);
  EXPECT_GT(parts[1].size(), 1000u);
  EXPECT_EQ(parts[1], after_host.output.substr(0, parts[1].size()));
}

INSTANTIATE_TEST_SUITE_P(
    Spiral, SpiralResize,
    ::testing::Values(ResizeCase{"GrowDuringTheSecondStep", {24, 80}, {50, 200}, 150},
                      ResizeCase{"ShrinkBeforeAStep", {24, 80}, {20, 60}, 1000},
                      // seventy cells into the wipe: this seed starts with set-up 3, 1858 steps
                      ResizeCase{"TallerDuringTheWipe", {24, 80}, {80, 24}, 1858 * 100 + 70},
                      ResizeCase{"FromTheSmallest", {7, 7}, {150, 400}, 2300}),
    case_name);

// Resizes one after the other, two of them waiting together, one to a
// screen too small: each part of the output between clears stays on the
// screen it was drawn for, and the key still ends the program.
TEST(SpiralResizes, SeveralInARowEachDrawOnTheirScreen) {
  ScriptedHost host(ScreenSize{24, 80});
  host.set_time(9, 8, 7);
  host.add_resize(150, {40, 100});
  host.add_resize(60'000, {30, 30});
  host.add_resize(60'000, {5, 5});
  host.add_resize(70'000, {50, 200});
  host.add_resize(140'000, {7, 7});
  host.add_key(200'000);
  Services io(host);
  EXPECT_EQ(run(io), 0);
  EXPECT_EQ(host.keys_read, 1);
  EXPECT_EQ(host.reads_without_key, 0);
  EXPECT_EQ(host.waits_for_event, 1);

  const ScreenSize screens[] = {{24, 80}, {40, 100}, {5, 5}, {50, 200}, {7, 7}};
  std::vector<std::string> parts = split_at(host.output, kProgramClear);
  ASSERT_EQ(parts.size(), std::size(screens));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE("part " + std::to_string(i));
    const ScreenSize size = screens[i];
    Trace t = trace(parts[i]);
    EXPECT_TRUE(t.well_formed);
    EXPECT_EQ(off_screen(parts[i], size), "");
    if (fits(size.rows, size.columns)) {
      EXPECT_GE(t.glyphs.size(), 7u);
    } else {
      EXPECT_EQ(parts[i], "") << "nothing drawn on a screen too small";
    }
  }
  // Each part starts a pass: the chain's first characters at the new size.
  Trace grown = trace(parts[3]);
  ASSERT_FALSE(grown.glyphs.empty());
  bool beyond_old_screen = false;
  for (const Written& w : grown.glyphs) beyond_old_screen |= w.row > 40 || w.column > 100;
  EXPECT_TRUE(beyond_old_screen) << "drawn on the whole new screen";
}

}  // namespace
}  // namespace kv::spiral
