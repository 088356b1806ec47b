// scatter on the scripted host: the draws of each step, the seeding rule,
// what the screen shows after the phases, how a key ends the program, and
// the same at every size, with resizes while it runs.
#include "scatter/scatter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "harness/cases.h"
#include "harness/screen_model.h"
#include "harness/scripted_host.h"
#include "harness/stream_reader.h"
#include "harness/text.h"

namespace kv::scatter {
namespace {

using kv::testing::case_name;
using kv::testing::kProgramClear;
using kv::testing::NamedCase;
using kv::testing::Paint;
using kv::testing::ScreenModel;
using kv::testing::ScriptedHost;
using kv::testing::size_name;
using kv::testing::StreamEvent;

// The period screen.
constexpr int kRows = 24;
constexpr int kColumns = 80;
constexpr int kCells = kRows * kColumns;

// A state for a screen of rows by columns, on the heap: its flags would
// take a megabyte of the stack.
std::unique_ptr<State> state_for(int rows = kRows, int columns = kColumns) {
  auto state = std::make_unique<State>();
  ScriptedHost host({rows, columns});
  Services io(host);
  start_screen(io, *state);
  return state;
}

// The draws the program makes, replayed by a second generator seeded the same.
struct Replay {
  ScriptedHost host;
  Services io{host};
  explicit Replay(unsigned seed) { io.random_seed(seed); }
  int next() { return io.random_next(); }
};

// True when `io` has made exactly `draws` draws since `replay` was last in
// step with it; one draw of each is spent on the check, so both stay in step.
::testing::AssertionResult drew(Services& io, Replay& replay, int draws) {
  for (int i = 0; i < draws; ++i) replay.next();
  int expected = replay.next();
  int actual = io.random_next();
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the next value differs from draw " << draws + 1 << " of the replay";
}

std::string cursor_to(int row, int column) {
  char text[32];
  std::snprintf(text, sizeof text, "\x1b[%02d;%02dH", row, column);
  return text;
}

// The cells of the screen that do not show `fill`.
std::vector<int> changed_cells(const ScreenModel& screen, char fill) {
  std::vector<int> cells;
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      if (screen.cell(row, column).text != std::string(1, fill)) {
        cells.push_back((row - 1) * screen.columns() + column - 1);
      }
    }
  }
  return cells;
}

int not_blank(const ScreenModel& screen) {
  int count = 0;
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      count += screen.cell(row, column).text != " ";
    }
  }
  return count;
}

// What a run wrote, read through the stream reader: the cells blanked and
// the initials written (each straight after its cursor move), the colours
// set and the screen clears.
struct Drawing {
  std::vector<Paint> spaces;
  std::vector<Paint> initials;
  std::vector<int> colours;            // colour numbers
  std::vector<std::size_t> clears;     // offsets in the stream
};

// Reads `out` into `drawing`; anything the program never sends (a stray
// byte, a text that is not " " or "KV", another sequence) is a failure.
::testing::AssertionResult read_drawing(const std::string& out, Drawing& drawing) {
  for (const StreamEvent& e : kv::testing::read_events(out)) {
    if (e.kind == StreamEvent::Kind::colour) {
      int number = kv::testing::colour_number_of(e.code);
      if (number < 1 || number > 7) {
        return ::testing::AssertionFailure() << "colour code " << e.code << " at " << e.offset;
      }
      drawing.colours.push_back(number);
    } else if (e.kind == StreamEvent::Kind::clear) {
      drawing.clears.push_back(e.offset);
    } else if (e.kind == StreamEvent::Kind::other) {
      return ::testing::AssertionFailure() << "unexpected sequence at " << e.offset;
    }
  }
  for (const Paint& paint : kv::testing::read_paints(out)) {
    if (paint.offset == 0 || out[paint.offset - 1] != 'H') {
      return ::testing::AssertionFailure() << "text without a cursor move at " << paint.offset;
    }
    if (paint.text == " ") {
      drawing.spaces.push_back(paint);
    } else if (paint.text == "KV") {
      drawing.initials.push_back(paint);
    } else {
      return ::testing::AssertionFailure()
             << "unexpected text at " << paint.offset << ": " << ::testing::PrintToString(paint.text);
    }
  }
  return ::testing::AssertionSuccess();
}

// A dissolve step with some flags already set: which cell it blanks and how
// many values it draws. The cells are found from the replayed draws.
struct DissolveCase : NamedCase {
  // Sets flags, given the step's first draw and the fresh start it would draw.
  void (*prepare)(State& state, int first, int fresh);
  // The cell expected to be blanked.
  int (*expected)(int first, int fresh);
  int draws;
};

void set_range(State& state, int from, int count) {
  for (int i = 0; i < count; ++i)
    state.cleared_cells[static_cast<std::size_t>((from + i) % kCells)] = 1;
}

const DissolveCase kDissolveCases[] = {
    {"FirstCellFree", [](State&, int, int) {}, [](int first, int) { return first; }, 1},
    {"FirstTakenFreshStartFree", [](State& s, int first, int) { set_range(s, first, 1); },
     [](int, int fresh) { return fresh; }, 2},
    {"ProbesPastTakenCells",
     [](State& s, int first, int fresh) {
       set_range(s, first, 1);
       set_range(s, fresh, 5);
     },
     [](int first, int fresh) {
       int cell = fresh;
       while (cell == first || (cell - fresh + kCells) % kCells < 5) cell = (cell + 1) % kCells;
       return cell;
     },
     2},
    {"WrapsFromLastCellToFirst",
     [](State& s, int first, int fresh) {
       set_range(s, first, 1);
       set_range(s, fresh, kCells - fresh + 3);  // up to the last cell, then 0 to 2
     },
     [](int first, int) { return first == 3 ? 4 : 3; }, 2},
    {"OnlyOneCellLeft",
     [](State& s, int first, int) {
       set_range(s, 0, kCells);
       s.cleared_cells[static_cast<std::size_t>((first + 700) % kCells)] = 0;
     },
     [](int first, int) { return (first + 700) % kCells; }, 2},
};

class ScatterDissolve : public ::testing::TestWithParam<DissolveCase> {};

TEST_P(ScatterDissolve, BlanksTheExpectedCellWithItsDraws) {
  const DissolveCase& c = GetParam();
  for (unsigned seed : {0u, 15u, 1234u, 3481u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Replay peek(seed);
    int first = peek.next() % kCells;
    int fresh = peek.next() % kCells;
    auto state = state_for();
    c.prepare(*state, first, fresh);
    std::vector<std::uint8_t> before(state->cleared_cells.begin(),
                                     state->cleared_cells.begin() + kCells + 1);
    int cell = c.expected(first, fresh);
    ASSERT_EQ(state->cleared_cells[static_cast<std::size_t>(cell)], 0) << "case needs a free cell";

    ScriptedHost host;
    Services io(host);
    io.random_seed(seed);
    dissolve_step(io, *state);

    Replay replay(seed);
    EXPECT_TRUE(drew(io, replay, c.draws));
    EXPECT_EQ(host.output, cursor_to(cell / kColumns + 1, cell % kColumns + 1) + " ");
    ScreenModel screen;
    screen.fill('Q');
    screen.feed_sjis(host.output);
    EXPECT_EQ(changed_cells(screen, 'Q'), std::vector<int>{cell});
    EXPECT_EQ(screen.cell(cell / kColumns + 1, cell % kColumns + 1).text, " ");
    before[static_cast<std::size_t>(cell)] = 1;
    EXPECT_EQ(std::vector<std::uint8_t>(state->cleared_cells.begin(),
                                        state->cleared_cells.begin() + kCells + 1),
              before)
        << "exactly that flag is set";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScatterDissolve, ::testing::ValuesIn(kDissolveCases),
                         case_name);

TEST(ScatterSparkle, DrawsFourInOrderAndWritesInitialsThirtyInHundred) {
  constexpr unsigned kSeed = 2024;
  ScriptedHost host;
  Services io(host);
  io.random_seed(kSeed);
  Replay replay(kSeed);
  auto state = state_for();
  int written = 0;
  int skipped = 0;
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    int colour = replay.next() % 7 + 1;
    int column = replay.next() % 79 + 1;
    int row = replay.next() % 24 + 1;
    bool writes = replay.next() % 100 < 30;

    host.output.clear();
    std::uint64_t counts = host.busy_counts;
    std::uint64_t delays = host.busy_delays;
    sparkle_step(io, *state);
    EXPECT_EQ(host.busy_delays - delays, 1u);
    EXPECT_EQ(host.busy_counts - counts, 32000u);
    EXPECT_TRUE(drew(io, replay, 0)) << "a sparkle step draws exactly four values";

    std::string colour_sequence =
        std::string("\x1b[3") + static_cast<char>('0' + testing::palette_of(colour)) + "m";
    ScreenModel screen;
    screen.fill('Q');
    screen.feed_sjis(host.output);
    if (writes) {
      ++written;
      EXPECT_EQ(host.output, colour_sequence + cursor_to(row, column) + "KV");
      EXPECT_EQ(screen.cell(row, column).text, "K");
      EXPECT_EQ(screen.cell(row, column + 1).text, "V");
      EXPECT_EQ(screen.cell(row, column).foreground, testing::palette_of(colour));
      EXPECT_EQ(screen.cell(row, column + 1).foreground, testing::palette_of(colour));
      EXPECT_EQ(changed_cells(screen, 'Q').size(), 2u);
    } else {
      ++skipped;
      EXPECT_EQ(host.output, colour_sequence) << "the colour is set even when nothing is drawn";
      EXPECT_TRUE(changed_cells(screen, 'Q').empty());
    }
  }
  EXPECT_GT(written, 0);
  EXPECT_GT(skipped, 0);
}

struct SeedCase : NamedCase {
  int minute;
  int second;
  unsigned seed;
};

class ScatterSeed : public ::testing::TestWithParam<SeedCase> {};

// One poll passes, so the run draws exactly the first cell of its seed.
TEST_P(ScatterSeed, IsSecondTimesMinute) {
  const SeedCase& c = GetParam();
  ScriptedHost host;
  host.set_time(13, c.minute, c.second, 50);
  host.add_key(1);
  Services io(host);
  EXPECT_EQ(run(io), 0);
  Replay replay(c.seed);
  int cell = replay.next() % kCells;
  EXPECT_EQ(host.output, cursor_to(cell / kColumns + 1, cell % kColumns + 1) + " ");
  EXPECT_EQ(host.clock_readings, 1);
}

INSTANTIATE_TEST_SUITE_P(Clock, ScatterSeed,
                         ::testing::Values(SeedCase{"ThreeMinutesFiveSeconds", 3, 5, 15},
                                           SeedCase{"FiveMinutesThreeSeconds", 5, 3, 15},
                                           SeedCase{"Largest", 59, 59, 3481},
                                           SeedCase{"MinuteZero", 0, 37, 0}),
                         case_name);

TEST(ScatterRun, SeedZeroBlanksRowOneColumnOneFirst) {
  for (auto [minute, second] : {std::pair{0, 41}, std::pair{27, 0}, std::pair{0, 0}}) {
    ScriptedHost host;
    host.set_time(9, minute, second);
    host.add_key(1);
    Services io(host);
    run(io);
    ScreenModel screen;
    screen.fill('Q');
    screen.feed_sjis(host.output);
    EXPECT_EQ(changed_cells(screen, 'Q'), std::vector<int>{0}) << minute << ":" << second;
    EXPECT_EQ(screen.cell(1, 1).text, " ");
  }
}

struct PhaseEnd : NamedCase {
  std::uint64_t key_after_polls;
  int busy_delays;
};

class ScatterDissolvePhase : public ::testing::TestWithParam<PhaseEnd> {};

// The key comes at the first poll after a dissolve phase, so the phase ran
// to its end; the screen started full of letters (and, in the second cycle,
// the first cycle's initials).
TEST_P(ScatterDissolvePhase, LeavesEveryCellASpace) {
  ScriptedHost host;
  host.set_time(12, 34, 56);
  host.add_key(GetParam().key_after_polls);
  Services io(host);
  EXPECT_EQ(run(io), 0);
  EXPECT_EQ(host.busy_delays, static_cast<std::uint64_t>(GetParam().busy_delays));
  ScreenModel screen;
  screen.fill('Q');
  screen.feed_sjis(host.output);
  EXPECT_EQ(not_blank(screen), 0);
}

INSTANTIATE_TEST_SUITE_P(Cycles, ScatterDissolvePhase,
                         ::testing::Values(PhaseEnd{"FirstCycle", kCells, 0},
                                           PhaseEnd{"SecondCycle", 2 * kCells + kSparkleSteps,
                                                    kSparkleSteps}),
                         case_name);

struct KeyCase : NamedCase {
  std::uint64_t key_after_polls;
  int dissolve_steps;  // steps that ran before the key was seen
  int sparkle_steps;
};

class ScatterKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ScatterKey, EndsBeforeTheNextStepAndIsReadOnce) {
  const KeyCase& c = GetParam();
  ScriptedHost host;
  host.set_time(20, 11, 7);
  host.add_key(c.key_after_polls, 'q');
  host.add_key(c.key_after_polls, 'r');  // typed too; must stay unread
  Services io(host);
  EXPECT_EQ(run(io), 0);
  EXPECT_EQ(host.keys_read, 1);
  EXPECT_EQ(host.reads_without_key, 0);
  EXPECT_EQ(host.polls, static_cast<std::uint64_t>(c.dissolve_steps + c.sparkle_steps + 1))
      << "polled after the key was seen";
  EXPECT_EQ(host.busy_delays, static_cast<std::uint64_t>(c.sparkle_steps));
  Drawing drawing;
  ASSERT_TRUE(read_drawing(host.output, drawing));
  EXPECT_EQ(static_cast<int>(drawing.spaces.size()), c.dissolve_steps);
  EXPECT_EQ(static_cast<int>(drawing.colours.size()), c.sparkle_steps);
  EXPECT_TRUE(drawing.clears.empty());
}

INSTANTIATE_TEST_SUITE_P(Moments, ScatterKey,
                         ::testing::Values(KeyCase{"PendingAtStartDrawsNothing", 0, 0, 0},
                                           KeyCase{"DuringDissolveSkipsSparkle", 500, 500, 0},
                                           KeyCase{"AtLastDissolveStep", kCells - 1, kCells - 1, 0},
                                           KeyCase{"DuringSparkle", kCells + 10, kCells, 10},
                                           KeyCase{"DuringSecondDissolve",
                                                   kCells + kSparkleSteps + 7, kCells + 7,
                                                   kSparkleSteps}),
                         case_name);

// Many cycles: each dissolve blanks every cell exactly once, every sparkle
// step sets a colour, only rows 1 to 24 are written, the initials start in
// columns 1 to 79 and do reach 79.
TEST(ScatterRun, ManyCyclesStayOnTheScreen) {
  constexpr int kCycles = 20;
  ScriptedHost host;
  host.set_time(23, 47, 13);
  host.add_key(static_cast<std::uint64_t>(kCycles) * (kCells + kSparkleSteps));
  Services io(host);
  EXPECT_EQ(run(io), 0);
  Drawing drawing;
  ASSERT_TRUE(read_drawing(host.output, drawing));

  ASSERT_EQ(drawing.spaces.size(), static_cast<std::size_t>(kCycles) * kCells);
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    std::vector<int> seen(kCells, 0);
    for (int i = 0; i < kCells; ++i) {
      const Paint& space = drawing.spaces[static_cast<std::size_t>(cycle * kCells + i)];
      ASSERT_TRUE(space.row >= 1 && space.row <= kRows && space.column >= 1 &&
                  space.column <= kColumns)
          << space.row << "," << space.column;
      ++seen[static_cast<std::size_t>((space.row - 1) * kColumns + space.column - 1)];
    }
    for (int n : seen) ASSERT_EQ(n, 1) << "a dissolve phase missed or repeated a cell";
  }
  int initials_at_79 = 0;
  for (const Paint& initials : drawing.initials) {
    ASSERT_TRUE(initials.row >= 1 && initials.row <= kRows && initials.column >= 1 &&
                initials.column <= kColumns - 1)
        << initials.row << "," << initials.column;
    initials_at_79 += initials.column == kColumns - 1;
  }
  EXPECT_EQ(drawing.colours.size(), static_cast<std::size_t>(kCycles) * kSparkleSteps);
  EXPECT_GT(initials_at_79, 0);
  EXPECT_GT(drawing.initials.size(), static_cast<std::size_t>(kCycles) * 20)
      << "about 30 in 100 steps write the initials";
  EXPECT_LT(drawing.initials.size(), static_cast<std::size_t>(kCycles) * 40);

  ScreenModel screen(25, 80);
  screen.fill('Q');
  screen.feed_sjis(host.output);
  EXPECT_EQ(screen.row_text(25), std::string(80, 'Q'));
}

// On a big screen a taken first cell costs two values, and so does the
// fresh start: four in all, the walk starting from the fresh start.
TEST(ScatterDissolve, OnABigScreenEachStartTakesTwoValues) {
  constexpr unsigned kSeed = 555;
  Replay peek(kSeed);
  const auto first = static_cast<int>(peek.io.random_below(60000));
  const auto fresh = static_cast<int>(peek.io.random_below(60000));
  auto state = state_for(150, 400);
  state->cleared_cells[static_cast<std::size_t>(first)] = 1;
  state->cleared_cells[static_cast<std::size_t>(fresh)] = 1;
  const int expected = (fresh + 1) % 60000 == first ? (fresh + 2) % 60000 : (fresh + 1) % 60000;

  ScriptedHost host({150, 400});
  Services io(host);
  io.random_seed(kSeed);
  dissolve_step(io, *state);
  Replay replay(kSeed);
  EXPECT_TRUE(drew(io, replay, 4));
  EXPECT_EQ(host.output, cursor_to(expected / 400 + 1, expected % 400 + 1) + " ");
}

// A new cycle clears the flags of the screen's cells only, whatever the
// capacity for the largest screen.
TEST(ScatterCycle, ClearsOnlyTheFlagsOfTheScreen) {
  auto state = state_for(3, 5);
  std::fill_n(state->cleared_cells.begin(), 16, std::uint8_t{1});
  start_cycle(*state);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(state->cleared_cells[static_cast<std::size_t>(i)], 0);
  EXPECT_EQ(state->cleared_cells[15], 1) << "a flag past the screen was touched";
}

// On a screen of 60000 cells the first cells dissolved spread over all of
// it, not over its first 32768 cells alone.
TEST(ScatterDrawCell, FirstCellsOfABigScreenSpreadOverAllOfIt) {
  constexpr int kFirst = 400;
  ScriptedHost host({150, 400});
  host.set_time(8, 13, 29);
  host.add_key(kFirst);
  Services io(host);
  run(io);
  Drawing drawing;
  ASSERT_TRUE(read_drawing(host.output, drawing));
  ASSERT_EQ(drawing.spaces.size(), static_cast<std::size_t>(kFirst));
  int in_quarter[4] = {};
  int past_32768 = 0;
  for (const Paint& space : drawing.spaces) {
    int cell = (space.row - 1) * 400 + space.column - 1;
    ++in_quarter[cell / 15000];
    past_32768 += cell >= 32768;
  }
  for (int quarter = 0; quarter < 4; ++quarter) {
    EXPECT_GT(in_quarter[quarter], kFirst / 8) << "quarter " << quarter << " of the screen";
  }
  EXPECT_GT(past_32768, kFirst / 4);
}


class ScatterAtSize : public ::testing::TestWithParam<ScreenSize> {};

// Two whole cycles: each dissolve phase blanks every cell of the screen
// exactly once, taking one poll a cell; each sparkle step takes one poll
// and the same busy delay at every size; every cursor address lies on the
// screen and the initials fit; the second dissolve leaves the screen
// blank, the first cycle's initials included.
TEST_P(ScatterAtSize, CyclesCoverTheScreenAtThePeriodPace) {
  const ScreenSize size = GetParam();
  const int cells = size.rows * size.columns;
  ScriptedHost host({size.rows, size.columns});
  host.set_time(17, 23, 41);
  const std::uint64_t cycle = static_cast<std::uint64_t>(cells) + kSparkleSteps;
  host.add_key(2 * cycle);
  Services io(host);
  EXPECT_EQ(run(io), 0);
  EXPECT_EQ(host.polls, 2 * cycle + 1);
  EXPECT_EQ(host.busy_delays, 2u * kSparkleSteps);
  EXPECT_EQ(host.busy_counts, 2u * kSparkleSteps * kSparkleDelay);
  EXPECT_EQ(host.keys_read, 1);

  Drawing drawing;
  ASSERT_TRUE(read_drawing(host.output, drawing));
  EXPECT_TRUE(drawing.clears.empty());
  EXPECT_EQ(drawing.colours.size(), 2u * kSparkleSteps);
  ASSERT_EQ(drawing.spaces.size(), 2u * static_cast<std::size_t>(cells));
  std::vector<int> seen(static_cast<std::size_t>(cells), 0);
  for (const Paint& space : drawing.spaces) {
    ASSERT_TRUE(space.row >= 1 && space.row <= size.rows && space.column >= 1 &&
                space.column <= size.columns)
        << "space at " << space.row << "," << space.column;
    ++seen[static_cast<std::size_t>((space.row - 1) * size.columns + space.column - 1)];
  }
  for (int n : seen) ASSERT_EQ(n, 2) << "a dissolve phase missed or repeated a cell";
  ASSERT_FALSE(drawing.initials.empty());
  for (const Paint& initials : drawing.initials) {
    ASSERT_TRUE(initials.row >= 1 && initials.row <= size.rows && initials.column >= 1 &&
                initials.column <= size.columns - 1)
        << "initials at " << initials.row << "," << initials.column;
  }

  // Up to the end of the second dissolve phase, on a screen full of letters
  // with one more row and column: that frame stays untouched.
  const std::size_t second_dissolve_end = drawing.spaces.back().end;
  ScreenModel screen(size.rows + 1, size.columns + 1);
  screen.fill('Q');
  screen.feed_sjis(std::string_view(host.output).substr(0, second_dissolve_end));
  for (int row = 1; row <= size.rows + 1; ++row) {
    for (int column = 1; column <= size.columns + 1; ++column) {
      bool on_screen = row <= size.rows && column <= size.columns;
      ASSERT_EQ(screen.cell(row, column).text, on_screen ? " " : "Q") << row << "," << column;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScatterAtSize,
                         ::testing::Values(ScreenSize{1, 2}, ScreenSize{1, 3}, ScreenSize{2, 2}, ScreenSize{3, 2},
                                           ScreenSize{23, 79}, ScreenSize{25, 81}, ScreenSize{80, 24},
                                           ScreenSize{50, 200}, ScreenSize{150, 400}),
                         case_name);

// Too small for the initials: blank what there is, wait for the key, end.
TEST(ScatterTooSmall, BlanksAndWaitsForTheKey) {
  for (ScreenSize size : {ScreenSize{1, 1}, ScreenSize{24, 1}, ScreenSize{999, 1}}) {
    SCOPED_TRACE(size_name(size));
    ScriptedHost host({size.rows, size.columns});
    host.add_key(5);
    Services io(host);
    EXPECT_EQ(run(io), 0);
    EXPECT_EQ(host.output, kProgramClear);
    EXPECT_EQ(host.waits_for_event, 1);
    EXPECT_EQ(host.waits_without_event, 0);
    EXPECT_EQ(host.keys_read, 1);
    EXPECT_EQ(host.reads_without_key, 0);
  }
}

// The output after the last screen clear, read onto a screen of the new
// size filled with letters in place of that clear.
void feed_after_last_clear(ScreenModel& screen, const std::string& out, const Drawing& drawing) {
  screen.fill('Q');
  screen.feed_sjis(std::string_view(out).substr(drawing.clears.back() + 4));
}

struct ResizeCase : NamedCase {
  ScreenSize start;
  std::uint64_t resize_after_polls;
  std::vector<ScreenSize> sizes;  // resizes that all arrive at that moment; the last counts
  int dissolve_steps;       // steps at the old size before the resize is seen
  int sparkle_steps;
};

class ScatterResize : public ::testing::TestWithParam<ResizeCase> {};

// A resize ends the phase as a key would; the screen is cleared and a new
// cycle starts at the new size without seeding again, which dissolves
// every cell of the new screen; a key then ends it.
TEST_P(ScatterResize, ClearsAndStartsACycleAtTheNewSize) {
  const ResizeCase& c = GetParam();
  const ScreenSize last = c.sizes.back();
  const int cells = last.rows * last.columns;
  ScriptedHost host({c.start.rows, c.start.columns});
  host.set_time(6, 7, 8);
  for (ScreenSize size : c.sizes) host.add_resize(c.resize_after_polls, {size.rows, size.columns});
  // Seen at the poll after resize_after_polls; start_over() polls once more.
  const std::uint64_t key_after = c.resize_after_polls + 2 + static_cast<std::uint64_t>(cells);
  host.add_key(key_after);
  Services io(host);
  EXPECT_EQ(run(io), 0);
  EXPECT_EQ(host.clock_readings, 1) << "seeded once";
  EXPECT_EQ(host.keys_read, 1);
  EXPECT_EQ(host.polls, key_after + 1);

  Drawing drawing;
  ASSERT_TRUE(read_drawing(host.output, drawing));
  ASSERT_EQ(drawing.clears.size(), 1u);
  const std::size_t clear = drawing.clears[0];
  int old_spaces = 0;
  for (const Paint& space : drawing.spaces) {
    if (space.offset < clear) {
      ++old_spaces;
      continue;
    }
    ASSERT_TRUE(space.row <= last.rows && space.column <= last.columns)
        << "space at " << space.row << "," << space.column;
  }
  int old_colours = 0;
  for (const StreamEvent& e : kv::testing::read_events(host.output)) {
    old_colours += e.kind == StreamEvent::Kind::colour && e.offset < clear;
  }
  EXPECT_EQ(old_spaces, c.dissolve_steps) << "drew at the old size after the resize was seen";
  EXPECT_EQ(old_colours, c.sparkle_steps);
  EXPECT_EQ(static_cast<int>(drawing.spaces.size()) - old_spaces, cells);

  ScreenModel screen(last.rows, last.columns);
  feed_after_last_clear(screen, host.output, drawing);
  EXPECT_EQ(not_blank(screen), 0);

  // The generator goes on where it was: the first cell after the clear is
  // the one the old run's next draws give, not that of a fresh seed.
  Replay replay(7u * 8u);
  auto old_state = state_for(c.start.rows, c.start.columns);
  start_cycle(*old_state);
  for (int i = 0; i < c.dissolve_steps; ++i) dissolve_step(replay.io, *old_state);
  for (int i = 0; i < c.sparkle_steps; ++i) sparkle_step(replay.io, *old_state);
  const auto cell = static_cast<int>(replay.io.random_below(static_cast<std::uint64_t>(cells)));
  const Paint& first_new = drawing.spaces[static_cast<std::size_t>(old_spaces)];
  EXPECT_EQ(first_new.row, cell / last.columns + 1);
  EXPECT_EQ(first_new.column, cell % last.columns + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ScatterResize,
    ::testing::Values(
        ResizeCase{"GrowDuringDissolve", {24, 80}, 700, {{50, 200}}, 700, 0},
        ResizeCase{"ShrinkDuringDissolve", {50, 200}, 3000, {{10, 30}}, 3000, 0},
        ResizeCase{"GrowDuringSparkle", {24, 80}, kCells + 40, {{150, 400}}, kCells, 40},
        ResizeCase{"SeveralInARowLastCounts", {24, 80}, 100, {{30, 90}, {61, 7}, {25, 81}}, 100,
                   0},
        ResizeCase{"ToTheSmallestSize", {24, 80}, 10, {{1, 2}}, 10, 0}),
    case_name);

// Resizes one after the other: to a screen too small (blank, wait), back
// to a big one, then a key; and a key that comes with a resize wins.
TEST(ScatterResize, ThroughATooSmallScreenAndBack) {
  ScriptedHost host({24, 80});
  host.set_time(6, 7, 8);
  host.add_resize(300, {5, 1});
  host.add_resize(1000, {40, 120});
  host.add_key(1000 + 2 + 40 * 120);
  Services io(host);
  EXPECT_EQ(run(io), 0);
  EXPECT_EQ(host.waits_for_event, 1);
  EXPECT_EQ(host.waits_without_event, 0);
  EXPECT_EQ(host.keys_read, 1);
  Drawing drawing;
  ASSERT_TRUE(read_drawing(host.output, drawing));
  // One clear for the resize to 5 by 1, which also blanks that screen, one
  // for the resize to 40 by 120; nothing drawn between the two.
  ASSERT_EQ(drawing.clears.size(), 2u);
  for (const Paint& space : drawing.spaces) {
    EXPECT_FALSE(space.offset > drawing.clears[0] && space.offset < drawing.clears[1]);
  }
  ScreenModel screen(40, 120);
  feed_after_last_clear(screen, host.output, drawing);
  EXPECT_EQ(not_blank(screen), 0);
}

TEST(ScatterResize, AKeyWithAResizeEndsTheProgram) {
  ScriptedHost host({24, 80});
  host.add_resize(50, {30, 100});
  host.add_key(50);
  Services io(host);
  EXPECT_EQ(run(io), 0);
  EXPECT_EQ(host.keys_read, 1);
  Drawing drawing;
  ASSERT_TRUE(read_drawing(host.output, drawing));
  EXPECT_TRUE(drawing.clears.empty());
  EXPECT_EQ(drawing.spaces.size(), 50u);
}

}  // namespace
}  // namespace kv::scatter
