// scatter on the scripted host: the draws of each step, the seeding rule,
// what the screen shows after the phases, and how a key ends the program.
#include "scatter/scatter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/screen_model.h"
#include "tests/support/scripted_host.h"

namespace kv::scatter {
namespace {

using kv::testing::ScreenModel;
using kv::testing::ScriptedHost;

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

// Palette index of libvterm for a colour number 1 to 7 (1 blue, 2 red, 4 green).
int palette_of(int colour) {
  return ((colour & 1) ? 4 : 0) | ((colour & 2) ? 1 : 0) | ((colour & 4) ? 2 : 0);
}

// The cells of rows 1 to 24 that do not show `fill`.
std::vector<int> changed_cells(const ScreenModel& screen, char fill) {
  std::vector<int> cells;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      if (screen.cell(row, column).text != std::string(1, fill)) {
        cells.push_back((row - 1) * kColumns + column - 1);
      }
    }
  }
  return cells;
}

// A dissolve step with some flags already set: which cell it blanks and how
// many values it draws. The cells are found from the replayed draws.
struct DissolveCase {
  const char* name;
  // Sets flags, given the step's first draw and the fresh start it would draw.
  void (*prepare)(State& state, int first, int fresh);
  // The cell expected to be blanked.
  int (*expected)(int first, int fresh);
  int draws;
};
void PrintTo(const DissolveCase& c, std::ostream* out) { *out << c.name; }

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
    State state;
    c.prepare(state, first, fresh);
    State before = state;
    int cell = c.expected(first, fresh);
    ASSERT_EQ(state.cleared_cells[static_cast<std::size_t>(cell)], 0) << "case needs a free cell";

    ScriptedHost host;
    Services io(host);
    io.random_seed(seed);
    dissolve_step(io, state);

    Replay replay(seed);
    EXPECT_TRUE(drew(io, replay, c.draws));
    EXPECT_EQ(host.output, cursor_to(cell / kColumns + 1, cell % kColumns + 1) + " ");
    ScreenModel screen;
    screen.fill('Q');
    screen.feed_sjis(host.output);
    EXPECT_EQ(changed_cells(screen, 'Q'), std::vector<int>{cell});
    EXPECT_EQ(screen.cell(cell / kColumns + 1, cell % kColumns + 1).text, " ");
    before.cleared_cells[static_cast<std::size_t>(cell)] = 1;
    EXPECT_EQ(state.cleared_cells, before.cleared_cells) << "exactly that flag is set";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScatterDissolve, ::testing::ValuesIn(kDissolveCases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(ScatterSparkle, DrawsFourInOrderAndWritesInitialsThirtyInHundred) {
  constexpr unsigned kSeed = 2024;
  ScriptedHost host;
  Services io(host);
  io.random_seed(kSeed);
  Replay replay(kSeed);
  State state;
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
    sparkle_step(io, state);
    EXPECT_EQ(host.busy_delays - delays, 1u);
    EXPECT_EQ(host.busy_counts - counts, 32000u);
    EXPECT_TRUE(drew(io, replay, 0)) << "a sparkle step draws exactly four values";

    std::string colour_sequence =
        std::string("\x1b[3") + static_cast<char>('0' + palette_of(colour)) + "m";
    ScreenModel screen;
    screen.fill('Q');
    screen.feed_sjis(host.output);
    if (writes) {
      ++written;
      EXPECT_EQ(host.output, colour_sequence + cursor_to(row, column) + "KV");
      EXPECT_EQ(screen.cell(row, column).text, "K");
      EXPECT_EQ(screen.cell(row, column + 1).text, "V");
      EXPECT_EQ(screen.cell(row, column).foreground, palette_of(colour));
      EXPECT_EQ(screen.cell(row, column + 1).foreground, palette_of(colour));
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

// What one run wrote, read back as the program's own operations.
struct Operation {
  enum Kind { space, initials, colour } kind;
  int row = 0;
  int column = 0;
  int palette = -1;
};

// Splits the output into cursor moves followed by " " or "KV", and colour
// sequences; anything else is a failure.
::testing::AssertionResult parse(const std::string& out, std::vector<Operation>& ops) {
  std::size_t i = 0;
  auto digits = [&](std::size_t at) { return (out[at] - '0') * 10 + (out[at + 1] - '0'); };
  while (i < out.size()) {
    if (out.compare(i, 2, "\x1b[") != 0) {
      return ::testing::AssertionFailure() << "stray byte at " << i;
    }
    if (i + 5 <= out.size() && out[i + 4] == 'm' && out[i + 2] == '3' && out[i + 3] >= '1' &&
        out[i + 3] <= '7') {
      ops.push_back({Operation::colour, 0, 0, out[i + 3] - '0'});
      i += 5;
      continue;
    }
    if (i + 8 > out.size() || out[i + 4] != ';' || out[i + 7] != 'H') {
      return ::testing::AssertionFailure() << "unexpected sequence at " << i << ": "
                                           << ::testing::PrintToString(out.substr(i, 8));
    }
    int row = digits(i + 2);
    int column = digits(i + 5);
    i += 8;
    if (out.compare(i, 2, "KV") == 0) {
      ops.push_back({Operation::initials, row, column});
      i += 2;
    } else if (out.compare(i, 1, " ") == 0) {
      ops.push_back({Operation::space, row, column});
      i += 1;
    } else {
      return ::testing::AssertionFailure() << "cursor move without text at " << i;
    }
  }
  return ::testing::AssertionSuccess();
}

// Which ops of a run are of one kind.
int count(const std::vector<Operation>& ops, Operation::Kind kind) {
  int n = 0;
  for (const Operation& op : ops) n += op.kind == kind;
  return n;
}

struct SeedCase {
  const char* name;
  int minute;
  int second;
  unsigned seed;
};
void PrintTo(const SeedCase& c, std::ostream* out) { *out << c.name; }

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
                         [](const auto& test_case) { return std::string(test_case.param.name); });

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

struct PhaseEnd {
  const char* name;
  std::uint64_t key_after_polls;
  int busy_delays;
};
void PrintTo(const PhaseEnd& c, std::ostream* out) { *out << c.name; }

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
  int not_space = 0;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      if (screen.cell(row, column).text != " ") ++not_space;
    }
  }
  EXPECT_EQ(not_space, 0);
}

INSTANTIATE_TEST_SUITE_P(Cycles, ScatterDissolvePhase,
                         ::testing::Values(PhaseEnd{"FirstCycle", kCells, 0},
                                           PhaseEnd{"SecondCycle", 2 * kCells + kSparkleSteps,
                                                    kSparkleSteps}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

struct KeyCase {
  const char* name;
  std::uint64_t key_after_polls;
  int dissolve_steps;  // steps that ran before the key was seen
  int sparkle_steps;
};
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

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
  std::vector<Operation> ops;
  ASSERT_TRUE(parse(host.output, ops));
  EXPECT_EQ(count(ops, Operation::space), c.dissolve_steps);
  EXPECT_EQ(count(ops, Operation::colour), c.sparkle_steps);
}

INSTANTIATE_TEST_SUITE_P(Moments, ScatterKey,
                         ::testing::Values(KeyCase{"PendingAtStartDrawsNothing", 0, 0, 0},
                                           KeyCase{"DuringDissolveSkipsSparkle", 500, 500, 0},
                                           KeyCase{"AtLastDissolveStep", kCells - 1, kCells - 1, 0},
                                           KeyCase{"DuringSparkle", kCells + 10, kCells, 10},
                                           KeyCase{"DuringSecondDissolve",
                                                   kCells + kSparkleSteps + 7, kCells + 7,
                                                   kSparkleSteps}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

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
  std::vector<Operation> ops;
  ASSERT_TRUE(parse(host.output, ops));

  std::vector<int> seen(kCells, 0);
  int spaces = 0;
  int colours = 0;
  int initials_at_79 = 0;
  for (const Operation& op : ops) {
    switch (op.kind) {
      case Operation::space:
        ASSERT_TRUE(op.row >= 1 && op.row <= kRows && op.column >= 1 && op.column <= kColumns)
            << op.row << "," << op.column;
        ++seen[static_cast<std::size_t>((op.row - 1) * kColumns + op.column - 1)];
        ++spaces;
        break;
      case Operation::initials:
        ASSERT_TRUE(op.row >= 1 && op.row <= kRows && op.column >= 1 && op.column <= kColumns - 1)
            << op.row << "," << op.column;
        initials_at_79 += op.column == kColumns - 1;
        break;
      case Operation::colour:
        ++colours;
        break;
    }
    if (spaces == kCells) {
      for (int n : seen) ASSERT_EQ(n, 1) << "a dissolve phase missed or repeated a cell";
      std::fill(seen.begin(), seen.end(), 0);
      spaces = 0;
    }
  }
  EXPECT_EQ(spaces, 0);
  EXPECT_EQ(colours, kCycles * kSparkleSteps);
  EXPECT_GT(initials_at_79, 0);
  int initials = count(ops, Operation::initials);
  EXPECT_GT(initials, kCycles * 20) << "about 30 in 100 steps write the initials";
  EXPECT_LT(initials, kCycles * 40);

  ScreenModel screen(25, 80);
  screen.fill('Q');
  screen.feed_sjis(host.output);
  EXPECT_EQ(screen.row_text(25), std::string(80, 'Q'));
}

}  // namespace
}  // namespace kv::scatter
