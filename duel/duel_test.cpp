// duel on the scripted host: the byte stream is read back into the cells it
// paints, and a replay of the rules on the suite's generator says what a run
// must show, at any screen size.
#include "duel/duel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/cases.h"
#include "harness/glyphs.h"
#include "harness/screen_check.h"
#include "harness/screen_model.h"
#include "harness/scripted_host.h"
#include "harness/stream_reader.h"
#include "harness/text.h"

namespace kv::duel {
namespace {

using kv::testing::case_name;
using kv::testing::count_of;
using kv::testing::kCallSjis;
using kv::testing::kCallStandIn;
using kv::testing::kMiddleDotSjis;
using kv::testing::kMiddleDotUtf8;
using kv::testing::kProgramClear;
using kv::testing::NamedCase;
using kv::testing::Paint;
using kv::testing::ScreenCheck;
using kv::testing::ScreenModel;
using kv::testing::ScriptedHost;
using kv::testing::StreamEvent;

const ScreenSize kPeriod{24, 80};

long seconds_of(const TimeRecord& t) { return (t.hour * 60L + t.minute) * 60L + t.second; }

// The scripted host, watched: it records the stream offsets where a poll
// or a wait for an event saw something and where each size was taken, and
// it can make a key or a resize pending the moment a chosen whole-second
// wait begins (the call's, or a step's), counting the waits that still let
// time pass then. A run that never gets there ends after give_up_after polls.
class WatchedHost : public ScriptedHost {
 public:
  using ScriptedHost::ScriptedHost;

  enum class Wait { none, of_call, of_step };
  Wait trigger_wait = Wait::none;
  int trigger_nth = 1;
  std::function<void(WatchedHost&)> on_trigger;
  bool triggered = false;
  TimeRecord time_at_trigger;
  int waits_while_pending = 0;  // clock waits that passed time after the trigger

  std::uint64_t give_up_after = 200000;

  std::size_t written = 0;
  std::vector<std::size_t> reports;  // offsets where a poll or a wait saw an event
  std::vector<std::pair<std::size_t, ScreenSize>> sizes;  // offsets of sizes taken

  void write(const char* bytes, std::size_t count) override {
    written += count;
    last_write_.assign(bytes, count);
    ScriptedHost::write(bytes, count);
  }
  TimeRecord local_time() override {
    bool after_call = last_write_ == kCallSjis;
    bool after_step = last_write_ == "V";  // only a step's wait reads the clock after "V"
    last_write_.clear();
    if (!triggered && ((trigger_wait == Wait::of_call && after_call) ||
                       (trigger_wait == Wait::of_step && after_step))) {
      if (--trigger_nth == 0) {
        triggered = true;
        time_at_trigger = now;
        on_trigger(*this);
      }
    }
    return ScriptedHost::local_time();
  }
  bool clock_wait() override {
    bool waited = ScriptedHost::clock_wait();
    if (waited && triggered && !reported_since_trigger_) ++waits_while_pending;
    return waited;
  }
  Event poll_event() override {
    Event pending = ScriptedHost::poll_event();
    if (pending == Event::none && polls > give_up_after) pending = Event::key;
    if (pending != Event::none) {
      reports.push_back(written);
      if (triggered) reported_since_trigger_ = true;
    }
    return pending;
  }
  void wait_event() override {
    ScriptedHost::wait_event();
    reports.push_back(written);
  }
  ScreenSize screen_size() override {
    ScreenSize taken = ScriptedHost::screen_size();
    sizes.push_back({written, taken});
    return taken;
  }

 private:
  std::string last_write_;
  bool reported_since_trigger_ = false;
};

// Records every byte with the clock's whole seconds when it was written.
struct Recorder {
  WatchedHost host;
  Services io{host};
  std::string bytes;
  std::vector<long> stamps;

  explicit Recorder(ScreenSize size = {}) : host(size) {
    host.sink = [this](const char* data, std::size_t count) {
      bytes.append(data, count);
      stamps.insert(stamps.end(), count, seconds_of(host.now));
    };
  }
  std::vector<Paint> paints() const { return kv::testing::read_paints(bytes); }
  long second_of(const Paint& p) const { return stamps[p.offset]; }
};

int colour_of(const Paint& p) { return kv::testing::colour_number_of(p.code); }

// The suite's generator, seeded as a run seeds it, for the replay: its own
// services on a host of their own, so the run's draws are left alone.
class Generator {
 public:
  explicit Generator(unsigned seed) { io_.random_seed(seed); }
  int next() { return io_.random_next(); }

 private:
  ScriptedHost host_;
  Services io_{host_};
};

// What a run shows, step by step: each wipe's pattern and size, every
// step's row, columns and whole-second wait, every throw's hands and wait,
// pass ends.
struct Event {
  enum Kind { wipe, step, end, toss } kind;
  int a = 0, b = 0, c = 0, waited = 0;
  bool operator==(const Event&) const = default;
};

std::string describe(const Event& e) {
  switch (e.kind) {
    case Event::wipe:
      return "wipe " + std::to_string(e.a) + " at " + std::to_string(e.b) + "x" +
             std::to_string(e.c);
    case Event::end: return "end";
    case Event::step:
      return "step row " + std::to_string(e.a) + " K " + std::to_string(e.b) + " V " +
             std::to_string(e.c) + " wait " + std::to_string(e.waited);
    case Event::toss:
      return "throw " + std::to_string(e.a) + ":" + std::to_string(e.b) + " wait " +
             std::to_string(e.waited);
  }
  return "?";
}

// A stretch of a run on one screen: its size and how many step calls it
// makes before a poll reports a resize or the key.
struct Segment {
  ScreenSize size;
  int steps;
};

// The run the generator dictates for a seed, worked out from the rules of
// the walk and duel's decision of each throw (pinned by the Throw cases):
// on each screen that is big enough a wipe, then passes of the given number
// of steps; the generator is never seeded again.
std::vector<Event> replay(unsigned seed, const std::vector<Segment>& segments) {
  Generator g(seed);
  std::vector<Event> events;
  for (const Segment& segment : segments) {
    const int rows = segment.size.rows;
    const int columns = segment.size.columns;
    if (rows < 2 || columns < 4) continue;  // blank, nothing drawn
    events.push_back({Event::wipe, g.next() % 2, rows, columns});
    int row = 0, left = 1, right = columns;
    auto new_pass = [&] {
      row = 2 + 2 * (g.next() % (rows / 2));
      left = 1;
      right = columns;
    };
    new_pass();
    for (int n = 0; n < segment.steps; ++n) {
      if (left == columns - 1 || right == 2) {
        events.push_back({Event::end});
        new_pass();
        continue;
      }
      int a = g.next() % 2;
      int b = g.next() % 2;
      left += a;
      right -= b;
      events.push_back({Event::step, row, left, right, a == 1 && b == 1 ? 1 : 0});
      if (right - left >= 3) continue;
      for (;;) {
        int h = g.next() % 3 + 1;
        int k = g.next() % 3 + 1;
        events.push_back({Event::toss, h, k, 0, 3});
        Outcome o = decide(h, k);
        if (o == Outcome::left_loses) left = 1;
        if (o == Outcome::right_loses) right = columns;
        if (o != Outcome::draw) break;
      }
    }
  }
  return events;
}

std::vector<Event> replay(unsigned seed, int steps) {
  return replay(seed, {{ScreenSize{}, steps}});
}

int hand_of(char glyph, int figure) {
  for (int hand = 1; hand <= 3; ++hand) {
    if (kFigureGlyphs[figure][hand] == glyph) return hand;
  }
  return 0;
}

// The number of spaces a wipe writes: both strokes cover the rounded-up
// half, so an odd middle column or row is written twice.
std::size_t wipe_cells(int pattern, int rows, int columns) {
  int cells = pattern == 0 ? 2 * ((columns + 1) / 2) * rows : 2 * ((rows + 1) / 2) * columns;
  return static_cast<std::size_t>(cells);
}

// The same events read back from what the program painted: the stream is
// cut at each clear, and each piece starts with a wipe whose first two
// cells, (1, 1) and the bottom-right one, give its size.
std::vector<Event> observed(const Recorder& r) {
  std::vector<std::size_t> clears;
  for (const StreamEvent& e : kv::testing::read_events(r.bytes)) {
    if (e.kind == StreamEvent::Kind::clear) clears.push_back(e.offset);
  }
  clears.push_back(r.bytes.size());
  std::vector<Paint> all = r.paints();
  std::vector<Event> events;
  std::size_t next = 0;
  for (std::size_t piece_end : clears) {
    std::vector<Paint> p;
    while (next < all.size() && all[next].offset < piece_end) p.push_back(all[next++]);
    if (p.size() < 3) continue;
    int pattern = p[2].row == 2 && p[2].column == 1 ? 0 : 1;
    int rows = p[1].row, columns = p[1].column;
    events.push_back({Event::wipe, pattern, rows, columns});
    auto second_after = [&](std::size_t i) {
      if (i + 1 < p.size()) return r.second_of(p[i + 1]);
      return piece_end < r.bytes.size() ? r.stamps[piece_end] : seconds_of(r.host.now);
    };
    for (std::size_t i = wipe_cells(pattern, rows, columns); i < p.size(); ++i) {
      if (p[i].text == "  " && i + 1 < p.size() && p[i + 1].text == "  ") {
        ++i;
        if (i + 2 < p.size() && p[i + 1].text == "K" && p[i + 2].text == "V") {
          const Paint& k = p[i + 1];
          const Paint& v = p[i + 2];
          events.push_back({Event::step, k.row, k.column, v.column,
                            static_cast<int>(second_after(i + 2) - r.second_of(v))});
          i += 2;
        } else {
          events.push_back({Event::end});
        }
      } else if (p[i].text == kCallSjis && i >= 2) {
        events.push_back({Event::toss, hand_of(p[i - 2].text[0], 0),
                          hand_of(p[i - 1].text[0], 1), 0,
                          static_cast<int>(second_after(i) - r.second_of(p[i]))});
      }
    }
  }
  return events;
}

void expect_same_run(const std::vector<Event>& want, const std::vector<Event>& got) {
  std::size_t n = std::min(want.size(), got.size());
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(want[i], got[i]) << "event " << i << ": wanted " << describe(want[i]) << ", saw "
                               << describe(got[i]);
  }
  EXPECT_EQ(want.size(), got.size());
}

// Everything lands on the screen in force when it was sent (the only write
// past the last column, the second space of a figure's eraser there,
// overwrites that blank cell with autowrap off; no line feed or carriage
// return is sent, so nothing can scroll). Each start-over begins with a
// clear, right where a poll reported the resize.
void expect_on_screen(const Recorder& r) {
  const auto& sizes = r.host.sizes;
  ASSERT_FALSE(sizes.empty());
  ScreenCheck check;
  const std::string_view bytes = r.bytes;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::size_t from = i == 0 ? 0 : sizes[i].first;
    const std::size_t to = i + 1 < sizes.size() ? sizes[i + 1].first : bytes.size();
    check.screen = sizes[i].second;
    check.feed(bytes.substr(from, to - from));
  }
  EXPECT_EQ(check.faults(), 0u) << check.first_fault();
  for (std::size_t i = 1; i < sizes.size(); ++i) {
    EXPECT_EQ(r.bytes.compare(sizes[i].first, kProgramClear.size(), kProgramClear), 0)
        << "a start-over begins with a clear";
    EXPECT_TRUE(std::find(r.host.reports.begin(), r.host.reports.end(), sizes[i].first) !=
                r.host.reports.end())
        << "right where the resize was seen";
  }
}

// What the wipe at the start of `from` leaves: every cell of the screen blank.
void expect_wipe_blanks(const Recorder& r, std::size_t from, ScreenSize size) {
  std::vector<Paint> p = kv::testing::read_paints(std::string_view(r.bytes).substr(from));
  ASSERT_GE(p.size(), 3u);
  int pattern = p[2].row == 2 && p[2].column == 1 ? 0 : 1;
  std::size_t cells = wipe_cells(pattern, size.rows, size.columns);
  ASSERT_GE(p.size(), cells);
  ScreenModel screen(size.rows, size.columns);
  screen.fill('Q');
  screen.feed_sjis(std::string_view(r.bytes).substr(from, p[cells - 1].end));
  const std::string blank(static_cast<std::size_t>(size.columns), ' ');
  for (int row = 1; row <= size.rows; ++row) {
    ASSERT_EQ(screen.row_text(row), blank) << "row " << row;
  }
}

struct StartCase : NamedCase {
  int hour, minute, second;
  int steps;
  int passes_ended;  // how many passes the run ends, so it covers what it should
};

class SeededRun : public ::testing::TestWithParam<StartCase> {};

// The seed is second x minute, and the order of the draws fixes the wipe,
// every row, step, wait and throw: the run matches the replay event for event.
TEST_P(SeededRun, MatchesTheReplayOfItsSeed) {
  const StartCase& start = GetParam();
  Recorder r;
  r.host.set_time(start.hour, start.minute, start.second);
  r.host.add_key(static_cast<std::uint64_t>(start.steps));
  EXPECT_EQ(run(r.io), 0);
  EXPECT_EQ(r.host.keys_read, 1);
  EXPECT_EQ(r.host.polls, static_cast<std::uint64_t>(start.steps + 1));

  std::vector<Event> want = replay(static_cast<unsigned>(start.minute * start.second), start.steps);
  int passes_ended = 0, throws = 0;
  for (const Event& e : want) {
    passes_ended += e.kind == Event::end;
    throws += e.kind == Event::toss;
  }
  ASSERT_EQ(passes_ended, start.passes_ended);
  ASSERT_GE(throws, 10);
  expect_same_run(want, observed(r));
}

INSTANTIATE_TEST_SUITE_P(Starts, SeededRun,
                         ::testing::Values(StartCase{"Seed336", 7, 14, 24, 1000, 2},
                                           StartCase{"Seed1196", 12, 26, 46, 1000, 2},
                                           StartCase{"Seed2300", 5, 50, 46, 1500, 2},
                                           StartCase{"Seed19", 1, 1, 19, 2000, 2},
                                           StartCase{"MinuteZero", 10, 0, 33, 1500, 0}),
                         case_name);

TEST(DuelRun, EveryStartWithAZeroFieldPlaysTheSameRun) {
  std::string first;
  for (auto [minute, second] : {std::pair{0, 33}, std::pair{45, 0}, std::pair{0, 0}}) {
    Recorder r;
    r.host.set_time(4, minute, second);
    r.host.add_key(400);
    run(r.io);
    if (first.empty()) first = r.bytes;
    EXPECT_EQ(r.bytes, first) << "minute " << minute << " second " << second;
  }
}

struct SizeCase : NamedCase {
  int rows, columns;
  int steps;
};

class SizedRun : public ::testing::TestWithParam<SizeCase> {};

// At every size the run is the replay's: the rows are the screen's even
// rows, the figures start at column 1 and the last column, and the pace
// per step is the same (one poll per step, one second when both moved,
// three per throw). Nothing lands off the screen, the wipe blanks every
// cell, and at the end only the figures' row shows anything.
TEST_P(SizedRun, FillsTheScreenAtTheSamePace) {
  const SizeCase& c = GetParam();
  const ScreenSize size{c.rows, c.columns};
  Recorder r(size);
  r.host.set_time(7, 14, 24);
  r.host.add_key(static_cast<std::uint64_t>(c.steps));
  EXPECT_EQ(run(r.io), 0);
  EXPECT_EQ(r.host.polls, static_cast<std::uint64_t>(c.steps + 1));
  EXPECT_EQ(r.host.keys_read, 1);

  std::vector<Event> want = replay(336, {{size, c.steps}});
  int throws = 0;
  std::set<int> rows_seen;
  for (const Event& e : want) {
    throws += e.kind == Event::toss;
    if (e.kind == Event::step) rows_seen.insert(e.a);
  }
  EXPECT_GE(throws, 1) << "the run reaches a meeting";
  for (int row : rows_seen) EXPECT_TRUE(row % 2 == 0 && row <= c.rows) << row;
  expect_same_run(want, observed(r));
  expect_on_screen(r);
  expect_wipe_blanks(r, 0, size);

  ScreenModel screen(c.rows, c.columns);
  screen.fill('Q');
  screen.feed_sjis(r.bytes);
  int last_row = 0;
  for (auto e = want.rbegin(); e != want.rend() && last_row == 0; ++e) {
    if (e->kind == Event::step) last_row = e->a;
  }
  for (int row = 1; row <= c.rows; ++row) {
    for (int column = 1; column <= c.columns; ++column) {
      if (screen.blank(row, column)) continue;
      std::string text = screen.cell(row, column).text;
      ASSERT_TRUE(row == last_row && (text == "K" || text == "V"))
          << "'" << text << "' at " << row << "," << column;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizedRun,
                         ::testing::Values(SizeCase{"Smallest4x2", 2, 4, 300},
                                           SizeCase{"Odd5x3", 3, 5, 300},
                                           SizeCase{"Tall24x80", 80, 24, 600},
                                           SizeCase{"Odd79x23", 23, 79, 1500},
                                           SizeCase{"Odd81x25", 25, 81, 1500},
                                           SizeCase{"Wide200x50", 50, 200, 2000},
                                           SizeCase{"Huge400x150", 150, 400, 2500}),
                         case_name);

// A seed whose first draws are the given values modulo m.
unsigned seed_drawing(std::vector<std::pair<int, int>> draws) {
  for (unsigned seed = 0; seed < 65536; ++seed) {
    Generator g(seed);
    bool fits = true;
    for (auto [value, modulus] : draws) fits = fits && g.next() % modulus == value;
    if (fits) return seed;
  }
  ADD_FAILURE() << "no seed draws these values";
  return 0;
}

struct WipeCase : NamedCase {
  int rows, columns;
  int pattern;
  std::pair<int, int> first_cells[4];
  std::pair<int, int> last_cell;
};

class Wipe : public ::testing::TestWithParam<WipeCase> {};

// Each half is swept by its own stroke, the two strokes alternating cell by
// cell; with an odd number of columns (or rows) both write the middle one,
// so every cell is written once and the middle ones twice.
TEST_P(Wipe, BlanksEveryCellInItsOrder) {
  const WipeCase& c = GetParam();
  const ScreenSize size{c.rows, c.columns};
  Recorder r(size);
  r.io.random_seed(seed_drawing({{c.pattern, 2}}));
  EXPECT_EQ(wipe_screen(r.io), 0);
  EXPECT_EQ(r.host.clock_readings, 0) << "the wipe has no waits";

  std::vector<Paint> p = r.paints();
  ASSERT_EQ(p.size(), wipe_cells(c.pattern, c.rows, c.columns));
  std::set<std::pair<int, int>> cells;
  std::size_t twice = 0;
  for (const Paint& one : p) {
    EXPECT_EQ(one.text, " ");
    EXPECT_EQ(colour_of(one), 7);
    EXPECT_TRUE(one.row >= 1 && one.row <= c.rows && one.column >= 1 && one.column <= c.columns);
    if (!cells.insert({one.row, one.column}).second) {
      ++twice;
      int middle = c.pattern == 0 ? 2 * one.column - 1 : 2 * one.row - 1;
      EXPECT_EQ(middle, c.pattern == 0 ? c.columns : c.rows) << "only the middle one twice";
    }
  }
  EXPECT_EQ(cells.size(), static_cast<std::size_t>(c.rows * c.columns));
  EXPECT_EQ(cells.size() + twice, p.size());
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(std::pair(p[i].row, p[i].column), c.first_cells[i]) << "cell " << i;
  }
  EXPECT_EQ(std::pair(p.back().row, p.back().column), c.last_cell);
  expect_on_screen(r);
  expect_wipe_blanks(r, 0, size);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, Wipe,
    ::testing::Values(
        WipeCase{"ColumnsInward", 24, 80, 0, {{1, 1}, {24, 80}, {2, 1}, {23, 80}}, {1, 41}},
        WipeCase{"RowsInward", 24, 80, 1, {{1, 1}, {24, 80}, {1, 2}, {24, 79}}, {13, 1}},
        WipeCase{"ColumnsInwardOdd81x25", 25, 81, 0, {{1, 1}, {25, 81}, {2, 1}, {24, 81}}, {1, 41}},
        WipeCase{"RowsInwardOdd81x25", 25, 81, 1, {{1, 1}, {25, 81}, {1, 2}, {25, 80}}, {13, 1}},
        WipeCase{"ColumnsInwardOdd79x23", 23, 79, 0, {{1, 1}, {23, 79}, {2, 1}, {22, 79}}, {1, 40}},
        WipeCase{"RowsInwardOdd79x23", 23, 79, 1, {{1, 1}, {23, 79}, {1, 2}, {23, 78}}, {12, 1}},
        WipeCase{"ColumnsInwardTall", 80, 24, 0, {{1, 1}, {80, 24}, {2, 1}, {79, 24}}, {1, 13}},
        WipeCase{"RowsInwardSmallest", 2, 4, 1, {{1, 1}, {2, 4}, {1, 2}, {2, 3}}, {2, 1}},
        WipeCase{"ColumnsInwardOneRowMore", 3, 5, 0, {{1, 1}, {3, 5}, {2, 1}, {2, 5}}, {1, 3}},
        WipeCase{"RowsInward400x150", 150, 400, 1, {{1, 1}, {150, 400}, {1, 2}, {150, 399}},
                 {76, 1}}),
    case_name);

struct ThrowCase : NamedCase {
  int h, k;
  Outcome result;
};

class Throw : public ::testing::TestWithParam<ThrowCase> {};

// Each cell of the table: the hands, the call, then the loser's burst and the
// winner's letter, or on a draw the flash of both letters.
TEST_P(Throw, DecidesByTheTable) {
  const ThrowCase& c = GetParam();
  constexpr int row = 10, left = 39, right = 41;
  Recorder r;
  r.io.random_seed(seed_drawing({{c.h - 1, 3}, {c.k - 1, 3}}));
  DuelState state{row, left, right};
  bool decided = play_throw(r.io, state);
  EXPECT_EQ(decide(c.h, c.k), c.result);

  std::vector<Paint> p = r.paints();
  ASSERT_GE(p.size(), 4u);
  EXPECT_EQ(p[0].text, std::string(1, kFigureGlyphs[0][c.h]));
  EXPECT_EQ(std::pair(p[0].row, p[0].column), std::pair(row, left));
  EXPECT_EQ(p[1].text, std::string(1, kFigureGlyphs[1][c.k]));
  EXPECT_EQ(std::pair(p[1].row, p[1].column), std::pair(row, right));
  EXPECT_EQ(p[2].text, kCallSjis);
  EXPECT_EQ(p[3].text, "    ");
  EXPECT_EQ(r.second_of(p[3]) - r.second_of(p[2]), 3) << "the call stays for wait_seconds(3)";

  ScreenModel screen;
  screen.feed_sjis(r.bytes);
  for (int column = left - 1; column < left + 3; ++column) EXPECT_TRUE(screen.blank(row - 1, column));

  if (c.result == Outcome::draw) {
    EXPECT_FALSE(decided);
    EXPECT_EQ(state.left_col, left);
    EXPECT_EQ(state.right_col, right);
    ASSERT_EQ(p.size(), 4u + 2 * kBurstFrames);
    for (std::size_t f = 0; f < kBurstFrames; ++f) {
      const Paint& k = p[4 + 2 * f];
      const Paint& v = p[5 + 2 * f];
      EXPECT_EQ(k.text + v.text, "KV") << "frame " << f;
      EXPECT_EQ(k.column, left);
      EXPECT_EQ(v.column, right);
      EXPECT_EQ(colour_of(k), kBurstColours[f]);
      EXPECT_EQ(colour_of(v), kBurstColours[f]);
    }
    EXPECT_EQ(screen.cell(row, left).text, "K");
    EXPECT_EQ(screen.cell(row, right).text, "V");
    EXPECT_EQ(screen.cell(row, left).foreground, 7);
    EXPECT_EQ(screen.cell(row, right).foreground, 7);
    return;
  }
  EXPECT_TRUE(decided);
  bool left_lost = c.result == Outcome::left_loses;
  int loser = left_lost ? left : right;
  int winner = left_lost ? right : left;
  ASSERT_EQ(p.size(), 4u + kBurstFrames + 1);
  for (std::size_t f = 0; f < kBurstFrames; ++f) {
    const Paint& frame = p[4 + f];
    EXPECT_EQ(frame.text, std::string(1, kBurstGlyphs[f])) << "frame " << f;
    EXPECT_EQ(std::pair(frame.row, frame.column), std::pair(row, loser));
    EXPECT_EQ(colour_of(frame), kBurstColours[f]);
  }
  EXPECT_EQ(p.back().text, left_lost ? "V" : "K");
  EXPECT_EQ(std::pair(p.back().row, p.back().column), std::pair(row, winner));
  EXPECT_EQ(state.left_col, left_lost ? 1 : left);
  EXPECT_EQ(state.right_col, left_lost ? right : 80);
  EXPECT_TRUE(screen.blank(row, loser));
  EXPECT_EQ(screen.cell(row, winner).text, left_lost ? "V" : "K");
  EXPECT_EQ(screen.cell(row, winner).foreground, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Throw,
    ::testing::Values(ThrowCase{"ScissorsScissors", 1, 1, Outcome::draw},
                      ThrowCase{"ScissorsRock", 1, 2, Outcome::left_loses},
                      ThrowCase{"ScissorsPaper", 1, 3, Outcome::right_loses},
                      ThrowCase{"RockScissors", 2, 1, Outcome::right_loses},
                      ThrowCase{"RockRock", 2, 2, Outcome::draw},
                      ThrowCase{"RockPaper", 2, 3, Outcome::left_loses},
                      ThrowCase{"PaperScissors", 3, 1, Outcome::left_loses},
                      ThrowCase{"PaperRock", 3, 2, Outcome::right_loses},
                      ThrowCase{"PaperPaper", 3, 3, Outcome::draw}),
    case_name);

// Two draws, then rock against scissors: each draw brings new hands and
// another three seconds of the call, and the meeting ends only when decided.
TEST(Meeting, DrawsThrowAgainUntilOneIsDecided) {
  Recorder r;
  r.io.random_seed(seed_drawing({{0, 3}, {0, 3}, {2, 3}, {2, 3}, {1, 3}, {0, 3}}));
  DuelState state{6, 20, 22};
  play_meeting(r.io, state);
  EXPECT_EQ(state.left_col, 20);
  EXPECT_EQ(state.right_col, 80);

  std::vector<Paint> p = r.paints();
  std::vector<std::string> hands;
  int calls = 0;
  for (std::size_t i = 2; i < p.size(); ++i) {
    if (p[i].text != kCallSjis) continue;
    ++calls;
    hands.push_back(p[i - 2].text + p[i - 1].text);
  }
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(hands, (std::vector<std::string>{"<>", "##", "@>"}));
  EXPECT_EQ(r.host.now.second, 9) << "three calls of three seconds";
  EXPECT_EQ(p.back().text, "K");
}

struct CallCase {
  int rows, columns;
  int row, left, right;
  int column;
};

// The call sits one row up, one column left of the left figure, kept within
// column 1 and the last column but three, so its four columns stay on the
// screen; a right figure that loses goes home to the last column.
TEST(Meeting, CallColumnStaysOnTheScreen) {
  const CallCase cases[] = {{24, 80, 2, 1, 3, 1},     {24, 80, 24, 2, 3, 1},
                            {24, 80, 12, 2, 4, 1},    {24, 80, 8, 3, 5, 2},
                            {24, 80, 20, 40, 41, 39}, {24, 80, 4, 78, 80, 77},
                            {24, 80, 24, 79, 80, 77}, {24, 80, 2, 79, 79, 77},
                            {2, 4, 2, 1, 3, 1},       {2, 4, 2, 3, 4, 1},
                            {3, 5, 2, 3, 4, 2},       {3, 5, 2, 4, 5, 2},
                            {50, 200, 50, 199, 200, 197}, {150, 400, 100, 398, 400, 397}};
  for (const CallCase& c : cases) {
    Recorder r(ScreenSize{c.rows, c.columns});
    r.io.random_seed(seed_drawing({{1, 3}, {0, 3}}));  // rock against scissors: right loses
    DuelState state{static_cast<std::int16_t>(c.row), static_cast<std::int16_t>(c.left),
                    static_cast<std::int16_t>(c.right)};
    play_throw(r.io, state);
    std::vector<Paint> p = r.paints();
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(std::pair(p[2].row, p[2].column), std::pair(c.row - 1, c.column)) << c.left;
    EXPECT_EQ(std::pair(p[3].row, p[3].column), std::pair(c.row - 1, c.column)) << c.left;
    EXPECT_EQ(call_column(c.left, c.columns), c.column);
    EXPECT_EQ(state.right_col, c.columns);
    expect_on_screen(r);
  }
}

// Below an even row with the call's row above it, or below the call's four
// columns, nothing is drawn: the screen is blanked and the key awaited,
// which is read and ends the run.
TEST(TooSmall, BlanksAndWaitsForTheKey) {
  const ScreenSize sizes[] = {{1, 1}, {1, 4}, {1, 80}, {2, 3}, {3, 3}, {24, 3}, {999, 3}, {1, 999}};
  for (ScreenSize size : sizes) {
    Recorder r(size);
    r.host.add_key(5);
    EXPECT_EQ(run(r.io), 0);
    EXPECT_EQ(r.bytes, kProgramClear) << size.rows << "x" << size.columns;
    EXPECT_EQ(r.host.waits_for_event, 1);
    EXPECT_EQ(r.host.waits_without_event, 0);
    EXPECT_EQ(r.host.keys_read, 1);
    EXPECT_EQ(r.host.reads_without_key, 0);
    EXPECT_EQ(r.host.clock_waits, 0);
  }
  EXPECT_TRUE(fits(kSmallestRows, kSmallestColumns));
}

struct ResizeCase : NamedCase {
  std::vector<Segment> segments;  // the screen at start, then after each resize
};

class Resize : public ::testing::TestWithParam<ResizeCase> {};

// A resize is seen at the next poll: the screen is cleared right there and
// the run starts over at the new size, with a new wipe and a new pass drawn
// from the same generator, never seeded again. A screen too small is only
// blanked until the next resize.
TEST_P(Resize, StartsOverAtTheNewSize) {
  const ResizeCase& c = GetParam();
  Recorder r(c.segments.front().size);
  r.host.set_time(7, 14, 24);
  // A segment's steps each poll once; the poll after them (or, on a screen
  // too small, the wait) sees the event, and a start-over looks for a key
  // once more.
  std::uint64_t polls = 0;
  for (std::size_t i = 0; i < c.segments.size(); ++i) {
    const Segment& segment = c.segments[i];
    bool fits = segment.size.rows >= 2 && segment.size.columns >= 4;
    std::uint64_t after = polls + (fits ? static_cast<std::uint64_t>(segment.steps) : 0);
    if (i + 1 < c.segments.size()) {
      r.host.add_resize(after, c.segments[i + 1].size);
    } else {
      r.host.add_key(after);
    }
    polls = after + 2;
  }
  EXPECT_EQ(run(r.io), 0);
  EXPECT_EQ(r.host.keys_read, 1);
  EXPECT_EQ(r.host.reads_without_key, 0);
  EXPECT_EQ(r.host.waits_without_event, 0);
  EXPECT_EQ(r.host.sizes.size(), c.segments.size());

  expect_same_run(replay(336, c.segments), observed(r));
  expect_on_screen(r);
  // One clear for each start-over, and one at the start on a screen too
  // small: a screen that is already blank is not cleared again.
  const ScreenSize first = c.segments.front().size;
  std::size_t clears = 0;
  for (const StreamEvent& e : kv::testing::read_events(r.bytes)) {
    clears += e.kind == StreamEvent::Kind::clear;
  }
  EXPECT_EQ(clears, c.segments.size() - 1 + (first.rows < 2 || first.columns < 4 ? 1 : 0));
  for (const auto& [offset, size] : r.host.sizes) {
    if (size.rows >= 2 && size.columns >= 4) expect_wipe_blanks(r, offset, size);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Schedules, Resize,
    ::testing::Values(ResizeCase{"Grow", {{kPeriod, 120}, {{50, 200}, 300}}},
                      ResizeCase{"Shrink", {{kPeriod, 120}, {{9, 31}, 200}}},
                      ResizeCase{"SameSize", {{kPeriod, 50}, {kPeriod, 50}}},
                      ResizeCase{"SeveralInARow",
                                 {{kPeriod, 90}, {{30, 100}, 0}, {{11, 41}, 0}, {{25, 81}, 150}}},
                      ResizeCase{"TooSmallThenBack",
                                 {{kPeriod, 90}, {{1, 3}, 0}, {{2, 2}, 0}, {{5, 9}, 100}}},
                      ResizeCase{"FromTooSmall", {{{1, 1}, 0}, {kPeriod, 100}}}),
    case_name);

// Several resizes that come before one poll are taken together: one clear,
// one start-over at the last size.
TEST(Resizes, SeveralBeforeOnePollEndInTheLastSize) {
  Recorder r;
  r.host.set_time(7, 14, 24);
  r.host.add_resize(59, ScreenSize{40, 120});
  r.host.add_resize(59, ScreenSize{9, 33});
  r.host.add_key(160);
  EXPECT_EQ(run(r.io), 0);
  EXPECT_EQ(count_of(r.bytes, kProgramClear), 1u);
  expect_same_run(replay(336, {{kPeriod, 59}, {{9, 33}, 99}}), observed(r));
  expect_on_screen(r);
}

TEST(Keys, KeyTypedDuringTheWipeEndsTheProgramBeforeAnyFigure) {
  Recorder r;
  r.host.set_time(9, 30, 15);
  r.host.add_key(0);
  EXPECT_EQ(run(r.io), 0);
  EXPECT_EQ(r.host.polls, 1u);
  EXPECT_EQ(r.host.keys_read, 1);
  EXPECT_EQ(r.host.reads_without_key, 0);
  std::vector<Paint> p = r.paints();
  EXPECT_EQ(p.size(), 1920u) << "only the wipe was drawn";
  for (const Paint& one : p) EXPECT_EQ(one.text, " ");
}

struct KeyDuringWipeCase : NamedCase {
  int pattern;
  std::size_t known_after;  // cells of the wipe written when the host sees the key
};

class KeyDuringWipe : public ::testing::TestWithParam<KeyDuringWipeCase> {};

// A host that sees a key, without any poll, once `known_after_bytes` bytes
// have been written (as a terminal host does while it sleeps for the pace).
struct SeesKeyHost : ScriptedHost {
  using ScriptedHost::ScriptedHost;
  std::size_t known_after_bytes = 0;
  kv::Event known_event() override {
    return output.size() >= known_after_bytes ? kv::Event::key : kv::Event::none;
  }
};

// A key the host has seen during the wipe stops it before the next cell:
// the cells before it are those of the whole wipe, nothing after them is
// written, and the first poll ends the run.
TEST_P(KeyDuringWipe, StopsItBeforeTheNextCell) {
  const KeyDuringWipeCase& c = GetParam();
  // A start whose seed second x minute draws the pattern.
  int minute = 1, second = 1;
  while (Generator(static_cast<unsigned>(minute * second)).next() % 2 != c.pattern) ++second;
  const unsigned seed = static_cast<unsigned>(minute * second);
  ScriptedHost whole(kPeriod);
  Services whole_io(whole);
  whole_io.random_seed(seed);
  wipe_screen(whole_io);
  const std::vector<Paint> all = kv::testing::read_paints(whole.output);
  ASSERT_GT(all.size(), c.known_after);

  SeesKeyHost host(kPeriod);
  host.known_after_bytes = all[c.known_after].offset;  // seen while that cell is written
  host.add_key(0);
  Services io(host);
  host.set_time(10, minute, second);
  EXPECT_EQ(run(io), 0);
  EXPECT_EQ(host.polls, 1u);
  EXPECT_EQ(host.keys_read, 1);
  EXPECT_EQ(host.output, whole.output.substr(0, all[c.known_after].end))
      << "the cells up to the key's, and nothing after";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDuringWipe,
    ::testing::Values(KeyDuringWipeCase{{"ColumnsInwardAtTheFirstCell"}, 0, 0},
                      KeyDuringWipeCase{{"ColumnsInwardHalfWay"}, 0, 960},
                      KeyDuringWipeCase{{"RowsInwardAtTheSecondStroke"}, 1, 1},
                      KeyDuringWipeCase{{"RowsInwardAtTheLastCell"}, 1, 1919}),
    case_name);

// The key arrives while the first call is on the screen, in a meeting that
// starts with a draw: every throw of it runs, then the next poll ends the run.
TEST(Keys, KeyTypedDuringAMeetingWaitsForItsDecision) {
  int minute = 0, second = 0;
  for (int m = 1; m < 60 && minute == 0; ++m) {
    for (int s = 1; s < 60 && minute == 0; ++s) {
      for (const Event& e : replay(static_cast<unsigned>(m * s), 300)) {
        if (e.kind != Event::toss) continue;
        if (e.a == e.b) {
          minute = m;
          second = s;
        }
        break;
      }
    }
  }
  ASSERT_NE(minute, 0);

  Recorder r;
  r.host.set_time(8, minute, second);
  std::uint64_t polls_at_call = 0;
  r.host.sink = [&r, &polls_at_call](const char* data, std::size_t count) {
    r.bytes.append(data, count);
    r.stamps.insert(r.stamps.end(), count, seconds_of(r.host.now));
    if (polls_at_call == 0 && std::string(data, count) == kCallSjis) {
      polls_at_call = r.host.polls;
      r.host.add_key(polls_at_call);  // pending from the next poll on
    }
    if (polls_at_call == 0 && r.host.polls > 5000) {
      polls_at_call = r.host.polls;
      r.host.add_key(0);
    }
  };
  EXPECT_EQ(run(r.io), 0);
  ASSERT_GT(polls_at_call, 0u);
  EXPECT_EQ(r.host.polls, polls_at_call + 1) << "no poll inside the meeting";
  EXPECT_EQ(r.host.keys_read, 1);

  std::vector<Event> want = replay(static_cast<unsigned>(minute * second),
                                   static_cast<int>(polls_at_call));
  ASSERT_EQ(want.back().kind, Event::toss);
  EXPECT_GE(want.size(), 3u);
  expect_same_run(want, observed(r));
  std::vector<Paint> p = r.paints();
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p[p.size() - 2].text, " ") << "the burst's last frame";
  EXPECT_TRUE(p.back().text == "K" || p.back().text == "V") << "the winner's letter comes last";
}

struct PendingCase : NamedCase {
  ScreenSize size;
  WatchedHost::Wait wait;
  int nth;  // which wait of that kind
  bool resize;
};

class Pending : public ::testing::TestWithParam<PendingCase> {};

// A key or a resize typed while a wait has begun (the call's three seconds,
// or a step's one) ends every wait at once: the run draws exactly the bytes
// a run without it draws up to its next poll, meetings decided, without
// letting the clock move on; then a key ends the run there, and a resize
// starts it over at the new size. Seed 336 meets first in a draw, so the
// first call is followed by another throw.
TEST_P(Pending, NoWaitHoldsTheRunUp) {
  const PendingCase& c = GetParam();
  const ScreenSize new_size{31, 101};
  auto start = [&c](Recorder& r) {
    r.host.set_time(7, 14, 24);
    r.host.trigger_wait = c.wait;
    r.host.trigger_nth = c.nth;
  };
  Recorder unhurried(c.size);
  start(unhurried);
  unhurried.host.on_trigger = [](WatchedHost& host) { host.add_key(host.polls); };
  EXPECT_EQ(run(unhurried.io), 0);
  ASSERT_TRUE(unhurried.host.triggered);
  EXPECT_GT(seconds_of(unhurried.host.now), seconds_of(unhurried.host.time_at_trigger))
      << "without the key, the waits take their time";

  Recorder hurried(c.size);
  start(hurried);
  hurried.host.on_trigger = [&c, new_size](WatchedHost& host) {
    if (c.resize) {
      host.add_resize(host.polls - 1, new_size);
      host.add_key(host.polls + 40);
    } else {
      host.add_key(host.polls - 1);  // pending now
    }
  };
  EXPECT_EQ(run(hurried.io), 0);
  ASSERT_TRUE(hurried.host.triggered);
  EXPECT_EQ(hurried.host.waits_while_pending, 0);
  EXPECT_EQ(hurried.host.keys_read, 1);

  const std::string& want = unhurried.bytes;
  ASSERT_GE(hurried.bytes.size(), want.size());
  EXPECT_TRUE(hurried.bytes.compare(0, want.size(), want) == 0)
      << "the same bytes up to the next poll";
  if (c.wait == WatchedHost::Wait::of_call && c.nth == 1 && c.size == kPeriod) {
    std::size_t first_call = want.find(kCallSjis);
    EXPECT_NE(want.find(kCallSjis, first_call + 1), std::string::npos)
        << "a draw, then another throw";
  }
  if (!c.resize) {
    EXPECT_EQ(hurried.bytes, want) << "and the run ends there";
    EXPECT_EQ(hurried.host.polls, unhurried.host.polls);
    EXPECT_EQ(seconds_of(hurried.host.now), seconds_of(hurried.host.time_at_trigger));
    return;
  }
  ASSERT_EQ(hurried.host.sizes.size(), 2u);
  EXPECT_EQ(hurried.host.sizes[1].first, want.size()) << "started over at that poll";
  EXPECT_EQ(hurried.host.sizes[1].second, new_size);
  expect_on_screen(hurried);
  expect_wipe_blanks(hurried, want.size(), new_size);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, Pending,
    ::testing::Values(
        PendingCase{"KeyDuringTheFirstCall", kPeriod, WatchedHost::Wait::of_call, 1, false},
        PendingCase{"KeyDuringTheFourthCall", kPeriod, WatchedHost::Wait::of_call, 4, false},
        PendingCase{"KeyDuringAStepsSecond", kPeriod, WatchedHost::Wait::of_step, 1, false},
        PendingCase{"KeyDuringTheTenthStepsSecond", kPeriod, WatchedHost::Wait::of_step, 10, false},
        PendingCase{"KeyDuringACallAt200x50", {50, 200}, WatchedHost::Wait::of_call, 1, false},
        PendingCase{"ResizeDuringTheFirstCall", kPeriod, WatchedHost::Wait::of_call, 1, true},
        PendingCase{"ResizeDuringAStepsSecond", kPeriod, WatchedHost::Wait::of_step, 3, true}),
    case_name);

struct CornerCase {
  const char* name;
  int left, right;
  int go_on;
};

// Erasing the right figure at column 80 of the last row writes past the end
// of the row; with autowrap off nothing scrolls.
TEST(Corner, ErasingAtTheLastCellDoesNotScroll) {
  const CornerCase cases[] = {{"PassStart", 1, 80, 1}, {"PassEnd", 79, 80, 0}};
  for (const CornerCase& c : cases) {
    Recorder r;
    DuelState state{24, static_cast<std::int16_t>(c.left), static_cast<std::int16_t>(c.right)};
    EXPECT_EQ(duel_step(r.io, state), c.go_on) << c.name;
    ScreenModel screen;
    screen.fill('Q');
    screen.feed_sjis(r.bytes);
    for (int row = 1; row <= 23; ++row) {
      EXPECT_EQ(screen.row_text(row), std::string(80, 'Q')) << c.name << " row " << row;
    }
    std::string last = screen.row_text(24);
    if (c.go_on == 0) {
      EXPECT_EQ(last, std::string(78, 'Q') + "  ") << c.name;
    } else {
      EXPECT_EQ(last.substr(2, 76), std::string(76, 'Q')) << c.name;
      EXPECT_EQ(last.find('K'), static_cast<std::size_t>(state.left_col - 1));
      EXPECT_EQ(last.find('V'), static_cast<std::size_t>(state.right_col - 1));
    }
  }
}

// What a UTF-8 terminal shows: the call as four half-width characters in
// four columns over the hands, and the burst's middle dot in blue.
TEST(Utf8Screen, CallAndMiddleDotShowAsHalfWidthKatakana) {
  Recorder r;
  r.io.random_seed(seed_drawing({{1, 3}, {0, 3}}));  // rock against scissors
  DuelState state{12, 30, 32};
  play_throw(r.io, state);
  std::vector<Paint> p = r.paints();

  ScreenModel screen;
  screen.fill('Q');
  screen.feed_sjis(std::string_view(r.bytes).substr(0, p[2].end));
  const char* want[] = {"\xEF\xBE\x8E", "\xEF\xBE\x9F", " ", "\xEF\xBE\x9D"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(screen.cell(11, 29 + i).text, want[i]) << i;
    EXPECT_EQ(screen.cell(11, 29 + i).width, 1) << i;
  }
  EXPECT_EQ(screen.cell(11, 28).text, "Q");
  EXPECT_EQ(screen.cell(11, 33).text, "Q") << "the call takes exactly four columns";
  EXPECT_EQ(screen.cell(12, 30).text, "@");
  EXPECT_EQ(screen.cell(12, 32).text, ">");

  std::size_t dot = 0;
  for (const Paint& one : p) {
    if (one.text == kMiddleDotSjis) dot = one.end;
  }
  ASSERT_NE(dot, 0u);
  screen.feed_sjis(std::string_view(r.bytes).substr(p[2].end, dot - p[2].end));
  EXPECT_EQ(screen.cell(12, 32).text, kMiddleDotUtf8);
  EXPECT_EQ(screen.cell(12, 32).width, 1);
  EXPECT_EQ(screen.cell(12, 32).foreground, 4) << "colour 1, blue";
  EXPECT_EQ(screen.cell(12, 33).text, "Q");
}

// Where the terminal's font lacks the half-width katakana, the call reads
// "PON!" and the burst's middle dot is U+00B7 (or "." for a Shift-JIS
// terminal), in the same cells and colours: the throw is the katakana one
// with only those replaced.
TEST(Glyphs, StandInsTakeThePlaceOfTheCallAndTheMiddleDot) {
  auto throw_bytes = [](Glyphs glyphs) {
    Recorder r;
    r.host.font_glyphs = glyphs;
    r.io.random_seed(seed_drawing({{1, 3}, {0, 3}}));  // rock against scissors
    DuelState state{12, 30, 32};
    play_throw(r.io, state);
    return r.bytes;
  };
  const std::string katakana = throw_bytes(Glyphs::katakana);
  ASSERT_TRUE(kv::testing::has(katakana, kCallSjis));
  ASSERT_TRUE(kv::testing::has(katakana, kMiddleDotSjis));
  for (const auto& c : kv::testing::kMiddleDotStandIns) {
    std::string want = kv::testing::replace_all(katakana, kCallSjis, kCallStandIn);
    EXPECT_EQ(throw_bytes(c.glyphs), kv::testing::replace_all(want, kMiddleDotSjis, c.dot))
        << c.dot;
  }
}

}  // namespace
}  // namespace kv::duel
