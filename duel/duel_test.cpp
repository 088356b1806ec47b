// duel on the scripted host: the byte stream is read back into the cells it
// paints, and a separate replay of the generator says what a run must show.
#include "duel/duel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/scripted_host.h"
#include "tests/support/screen_model.h"

namespace kv::duel {
namespace {

using kv::testing::ScreenModel;
using kv::testing::ScriptedHost;

const std::string call = "\xCE\xDF\x20\xDD";
const std::string middle_dot_utf8 = "\xEF\xBD\xA5";

long seconds_of(const TimeRecord& t) { return (t.hour * 60L + t.minute) * 60L + t.second; }

// One run of text the program wrote at a cell, with the colour in force and
// the clock's whole seconds when its first byte went out.
struct Paint {
  int colour;
  int row;
  int column;
  std::string text;
  long second;
  std::size_t end;  // offset just past the text in the byte stream
};

// Records every byte with the time it was written.
struct Recorder {
  ScriptedHost host;
  Services io{host};
  std::string bytes;
  std::vector<long> stamps;

  Recorder() {
    host.sink = [this](const char* data, std::size_t count) {
      bytes.append(data, count);
      stamps.insert(stamps.end(), count, seconds_of(host.now));
    };
  }

  // Reads the stream back: cursor moves, colours, and the text between them.
  std::vector<Paint> paints() const {
    static constexpr int colour_of_code[8] = {0, 2, 4, 6, 1, 3, 5, 7};  // 30..37
    std::vector<Paint> out;
    int colour = -1, row = 0, column = 0;
    bool in_text = false;
    for (std::size_t i = 0; i < bytes.size();) {
      if (bytes[i] == '\x1b') {
        std::size_t final = bytes.find_first_of("Hm", i);
        std::string params = bytes.substr(i + 2, final - i - 2);
        if (bytes[final] == 'H') {
          row = std::stoi(params.substr(0, 2));
          column = std::stoi(params.substr(3, 2));
        } else {
          colour = colour_of_code[std::stoi(params) - 30];
        }
        in_text = false;
        i = final + 1;
        continue;
      }
      if (!in_text) out.push_back({colour, row, column, "", stamps[i], i});
      in_text = true;
      out.back().text += bytes[i];
      out.back().end = ++i;
      ++column;
    }
    return out;
  }
};

// The decision table as the rules of the game state it: [h - 1][k - 1].
enum : int { draw = 0, left_loses = 1, right_loses = 2 };
constexpr int outcome_of[3][3] = {{draw, left_loses, right_loses},
                                  {right_loses, draw, left_loses},
                                  {left_loses, right_loses, draw}};

class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : state_(seed) {}
  int next() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  std::uint32_t state_;
};

// What a run shows, step by step: the wipe's pattern, every step's row,
// columns and whole-second wait, every throw's hands and wait, pass ends.
struct Event {
  enum Kind { wipe, step, end, toss } kind;
  int a = 0, b = 0, c = 0, waited = 0;
  bool operator==(const Event&) const = default;
};

std::string describe(const Event& e) {
  switch (e.kind) {
    case Event::wipe: return "wipe " + std::to_string(e.a);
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

// The run the generator dictates for a seed and a number of steps, worked
// out from the rules of the walk alone.
std::vector<Event> replay(unsigned seed, int steps) {
  Lcg g(seed);
  std::vector<Event> events{{Event::wipe, g.next() % 2}};
  int row = 0, left = 1, right = 80;
  auto new_pass = [&] {
    row = 2 + 2 * (g.next() % 12);
    left = 1;
    right = 80;
  };
  new_pass();
  for (int n = 0; n < steps; ++n) {
    if (left == 79 || right == 2) {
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
      int o = outcome_of[h - 1][k - 1];
      if (o == left_loses) left = 1;
      if (o == right_loses) right = 80;
      if (o != draw) break;
    }
  }
  return events;
}

int hand_of(char glyph, int figure) {
  for (int hand = 1; hand <= 3; ++hand) {
    if (figure_glyphs[figure][hand] == glyph) return hand;
  }
  return 0;
}

// The same events read back from what the program painted after its wipe.
std::vector<Event> observed(const std::vector<Paint>& p, long last_second) {
  std::vector<Event> events;
  if (p.size() < 1920) return events;
  events.push_back({Event::wipe, p[2].row == 2 && p[2].column == 1 ? 0 : 1});
  auto second_after = [&](std::size_t i) { return i + 1 < p.size() ? p[i + 1].second : last_second; };
  for (std::size_t i = 1920; i < p.size(); ++i) {
    if (p[i].text == "  " && i + 1 < p.size() && p[i + 1].text == "  ") {
      ++i;
      if (i + 2 < p.size() && p[i + 1].text == "K" && p[i + 2].text == "V") {
        const Paint& k = p[i + 1];
        const Paint& v = p[i + 2];
        events.push_back({Event::step, k.row, k.column, v.column,
                          static_cast<int>(second_after(i + 2) - v.second)});
        i += 2;
      } else {
        events.push_back({Event::end});
      }
    } else if (p[i].text == call && i >= 2) {
      events.push_back({Event::toss, hand_of(p[i - 2].text[0], 0), hand_of(p[i - 1].text[0], 1),
                        0, static_cast<int>(second_after(i) - p[i].second)});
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

TEST(DuelReplay, GeneratorOfTheReplayIsTheSuitesGenerator) {
  Lcg unseeded(1);
  for (int want : {16838, 5758, 10113, 17515, 31051}) EXPECT_EQ(unseeded.next(), want);
  Lcg zero(0);
  for (int want : {0, 21468, 9988, 22117, 3498}) EXPECT_EQ(zero.next(), want);
}

struct StartCase {
  const char* name;
  int hour, minute, second;
  int steps;
  int passes_ended;  // how many passes the run ends, so it covers what it should
  friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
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
  expect_same_run(want, observed(r.paints(), seconds_of(r.host.now)));
}

INSTANTIATE_TEST_SUITE_P(Starts, SeededRun,
                         ::testing::Values(StartCase{"Seed336", 7, 14, 24, 1000, 2},
                                           StartCase{"Seed1196", 12, 26, 46, 1000, 2},
                                           StartCase{"Seed2300", 5, 50, 46, 1500, 2},
                                           StartCase{"Seed19", 1, 1, 19, 2000, 2},
                                           StartCase{"MinuteZero", 10, 0, 33, 1500, 0}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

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

// A seed whose first draws are the given values modulo m.
unsigned seed_drawing(std::vector<std::pair<int, int>> draws) {
  for (unsigned seed = 0; seed < 65536; ++seed) {
    Lcg g(seed);
    bool fits = true;
    for (auto [value, modulus] : draws) fits = fits && g.next() % modulus == value;
    if (fits) return seed;
  }
  ADD_FAILURE() << "no seed draws these values";
  return 0;
}

struct WipeCase {
  const char* name;
  int pattern;
  std::pair<int, int> first_cells[4];
  std::pair<int, int> last_cell;
  friend void PrintTo(const WipeCase& c, std::ostream* os) { *os << c.name; }
};

class Wipe : public ::testing::TestWithParam<WipeCase> {};

TEST_P(Wipe, BlanksEveryCellOnceInItsOrder) {
  const WipeCase& c = GetParam();
  Recorder r;
  r.io.random_seed(seed_drawing({{c.pattern, 2}}));
  EXPECT_EQ(wipe_screen(r.io), 0);
  EXPECT_EQ(r.host.clock_readings, 0) << "the wipe has no waits";

  std::vector<Paint> p = r.paints();
  ASSERT_EQ(p.size(), 1920u);
  std::set<std::pair<int, int>> cells;
  for (const Paint& one : p) {
    EXPECT_EQ(one.text, " ");
    EXPECT_EQ(one.colour, 7);
    EXPECT_TRUE(one.row >= 1 && one.row <= 24 && one.column >= 1 && one.column <= 80);
    cells.insert({one.row, one.column});
  }
  EXPECT_EQ(cells.size(), 1920u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(std::pair(p[i].row, p[i].column), c.first_cells[i]) << "cell " << i;
  }
  EXPECT_EQ(std::pair(p.back().row, p.back().column), c.last_cell);

  ScreenModel screen;
  screen.fill('Q');
  screen.feed_sjis(r.bytes);
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(screen.row_text(row), std::string(80, ' '));
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, Wipe,
    ::testing::Values(WipeCase{"ColumnsInward", 0, {{1, 1}, {24, 80}, {2, 1}, {23, 80}}, {1, 41}},
                      WipeCase{"RowsInward", 1, {{1, 1}, {24, 80}, {1, 2}, {24, 79}}, {13, 1}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct ThrowCase {
  const char* name;
  int h, k;
  int result;  // draw, left_loses or right_loses
  friend void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.name; }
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
  int decided = play_throw(r.io, state);

  std::vector<Paint> p = r.paints();
  ASSERT_GE(p.size(), 4u);
  EXPECT_EQ(p[0].text, std::string(1, figure_glyphs[0][c.h]));
  EXPECT_EQ(std::pair(p[0].row, p[0].column), std::pair(row, left));
  EXPECT_EQ(p[1].text, std::string(1, figure_glyphs[1][c.k]));
  EXPECT_EQ(std::pair(p[1].row, p[1].column), std::pair(row, right));
  EXPECT_EQ(p[2].text, call);
  EXPECT_EQ(p[3].text, "    ");
  EXPECT_EQ(p[3].second - p[2].second, 3) << "the call stays for wait_seconds(3)";

  ScreenModel screen;
  screen.feed_sjis(r.bytes);
  for (int column = left - 1; column < left + 3; ++column) EXPECT_TRUE(screen.blank(row - 1, column));

  if (c.result == draw) {
    EXPECT_EQ(decided, 0);
    EXPECT_EQ(state.left_col, left);
    EXPECT_EQ(state.right_col, right);
    ASSERT_EQ(p.size(), 4u + 2 * burst_frames);
    for (std::size_t f = 0; f < burst_frames; ++f) {
      const Paint& k = p[4 + 2 * f];
      const Paint& v = p[5 + 2 * f];
      EXPECT_EQ(k.text + v.text, "KV") << "frame " << f;
      EXPECT_EQ(k.column, left);
      EXPECT_EQ(v.column, right);
      EXPECT_EQ(k.colour, burst_colours[f]);
      EXPECT_EQ(v.colour, burst_colours[f]);
    }
    EXPECT_EQ(screen.cell(row, left).text, "K");
    EXPECT_EQ(screen.cell(row, right).text, "V");
    EXPECT_EQ(screen.cell(row, left).foreground, 7);
    EXPECT_EQ(screen.cell(row, right).foreground, 7);
    return;
  }
  EXPECT_EQ(decided, 1);
  bool left_lost = c.result == left_loses;
  int loser = left_lost ? left : right;
  int winner = left_lost ? right : left;
  ASSERT_EQ(p.size(), 4u + burst_frames + 1);
  for (std::size_t f = 0; f < burst_frames; ++f) {
    const Paint& frame = p[4 + f];
    EXPECT_EQ(frame.text, std::string(1, burst_glyphs[f])) << "frame " << f;
    EXPECT_EQ(std::pair(frame.row, frame.column), std::pair(row, loser));
    EXPECT_EQ(frame.colour, burst_colours[f]);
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
    ::testing::Values(ThrowCase{"ScissorsScissors", 1, 1, draw},
                      ThrowCase{"ScissorsRock", 1, 2, left_loses},
                      ThrowCase{"ScissorsPaper", 1, 3, right_loses},
                      ThrowCase{"RockScissors", 2, 1, right_loses},
                      ThrowCase{"RockRock", 2, 2, draw},
                      ThrowCase{"RockPaper", 2, 3, left_loses},
                      ThrowCase{"PaperScissors", 3, 1, left_loses},
                      ThrowCase{"PaperRock", 3, 2, right_loses},
                      ThrowCase{"PaperPaper", 3, 3, draw}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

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
    if (p[i].text != call) continue;
    ++calls;
    hands.push_back(p[i - 2].text + p[i - 1].text);
  }
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(hands, (std::vector<std::string>{"<>", "##", "@>"}));
  EXPECT_EQ(r.host.now.second, 9) << "three calls of three seconds";
  EXPECT_EQ(p.back().text, "K");
}

struct CallCase {
  int row, left, right;
  int column;
};

// The call sits one row up, one column left of the left figure, kept within
// columns 1 to 77.
TEST(Meeting, CallColumnStaysOnTheScreen) {
  const CallCase cases[] = {{2, 1, 3, 1},   {24, 2, 3, 1},  {12, 2, 4, 1},  {8, 3, 5, 2},
                            {20, 40, 41, 39}, {4, 78, 80, 77}, {24, 79, 80, 77}, {2, 79, 79, 77}};
  for (const CallCase& c : cases) {
    Recorder r;
    DuelState state{static_cast<std::int16_t>(c.row), static_cast<std::int16_t>(c.left),
                    static_cast<std::int16_t>(c.right)};
    play_throw(r.io, state);
    std::vector<Paint> p = r.paints();
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(std::pair(p[2].row, p[2].column), std::pair(c.row - 1, c.column)) << c.left;
    EXPECT_EQ(std::pair(p[3].row, p[3].column), std::pair(c.row - 1, c.column)) << c.left;
    EXPECT_EQ(call_column(c.left), c.column);
  }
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
    if (polls_at_call == 0 && std::string(data, count) == call) {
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
  expect_same_run(want, observed(r.paints(), seconds_of(r.host.now)));
  std::vector<Paint> p = r.paints();
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p[p.size() - 2].text, " ") << "the burst's last frame";
  EXPECT_TRUE(p.back().text == "K" || p.back().text == "V") << "the winner's letter comes last";
}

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
    if (one.text == "\xA5") dot = one.end;
  }
  ASSERT_NE(dot, 0u);
  screen.feed_sjis(std::string_view(r.bytes).substr(p[2].end, dot - p[2].end));
  EXPECT_EQ(screen.cell(12, 32).text, middle_dot_utf8);
  EXPECT_EQ(screen.cell(12, 32).width, 1);
  EXPECT_EQ(screen.cell(12, 32).foreground, 4) << "colour 1, blue";
  EXPECT_EQ(screen.cell(12, 33).text, "Q");
}

}  // namespace
}  // namespace kv::duel
