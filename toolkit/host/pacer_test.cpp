// The pacing rules on a scripted clock: what each charge costs, when a key
// poll asks the system, when the host catches up and how long it sleeps.
#include <gtest/gtest.h>

#include <cstdint>

#include "toolkit/host/pacer.h"

namespace kv {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kUs = 1'000;

enum class Act {
  key_poll, busy_delay, output, sleep, woke, waited, input_watched, input_unwatched
};

// One thing done at a reading of the clock, `times` times over, and what the
// pacer says each time: the step, or for `sleep` the nanoseconds.
struct Row {
  std::int64_t clock_ns;
  Act act;
  unsigned amount;  // busy-delay counts or bytes
  int times;
  PaceStep step;
  std::int64_t sleep_ns;
  const char* what;
};

using enum PaceStep;

void play(double pace, const Row* rows, std::size_t count) {
  std::int64_t now = 1000 * kMs;
  Pacer pacer(pace, [&now] { return now; });
  for (std::size_t i = 0; i < count; ++i) {
    const Row& row = rows[i];
    now = row.clock_ns;
    for (int k = 0; k < row.times; ++k) {
      const std::string what = std::string(row.what) + " (row " + std::to_string(i) +
                               ", time " + std::to_string(k + 1) + ")";
      switch (row.act) {
        case Act::key_poll:
          EXPECT_EQ(pacer.key_poll(), row.step) << what;
          break;
        case Act::busy_delay:
          EXPECT_EQ(pacer.busy_delay(row.amount), row.step) << what;
          break;
        case Act::output:
          EXPECT_EQ(pacer.output(row.amount), row.step) << what;
          break;
        case Act::sleep:
          EXPECT_EQ(pacer.sleep_ns(), row.sleep_ns) << what;
          break;
        case Act::woke:
          pacer.woke();
          break;
        case Act::waited:
          pacer.waited();
          break;
        case Act::input_watched:
          pacer.input_watched();
          break;
        case Act::input_unwatched:
          pacer.input_unwatched();
          break;
      }
    }
  }
}

// At the normal pace, from a start at 1000 ms on the clock (the virtual
// clock, the last wake-up and the last look at the input all there).
TEST(Pacer, AtTheNormalPace) {
  const Row rows[] = {
      {1000 * kMs, Act::key_poll, 0, 1, catch_up, 0, "the first poll is past the start"},
      {1000 * kMs + 100 * kUs, Act::sleep, 0, 1, go_on, 49'950 * kUs,
       "to the slack past the virtual clock, 1000.05 ms"},
      {1050 * kMs, Act::woke, 0, 1, go_on, 0, "woken at 1050 ms"},
      {1050 * kMs, Act::key_poll, 0, 15, go_on, 0, "polls before the wake-up ask nothing"},
      {1050 * kMs, Act::key_poll, 0, 1, go_on, 0,
       "the 16th reads the clock: 50 ms since the input was looked at, not more"},
      {1050 * kMs + 1, Act::key_poll, 0, 15, go_on, 0, "the next 15 do not read it"},
      {1050 * kMs + 1, Act::key_poll, 0, 1, poll, 0, "the 32nd finds a frame unwatched"},
      {1051 * kMs, Act::input_watched, 0, 1, go_on, 0, "the host looked"},
      {1051 * kMs, Act::key_poll, 0, 16, go_on, 0, "watched 0 ms ago"},
      {1051 * kMs, Act::input_unwatched, 0, 1, go_on, 0, "a key was read"},
      {1051 * kMs, Act::key_poll, 0, 1, poll, 0, "the next poll looks"},
      {1051 * kMs, Act::key_poll, 0, 1, go_on, 0, "and only that one"},
      // 51 polls: the virtual clock stands at 1002.55 ms, the wake-up at 1050 ms.
      {1051 * kMs, Act::busy_delay, 0, 1, go_on, 0, "no count costs nothing"},
      {1051 * kMs, Act::busy_delay, 32'000, 1, go_on, 0, "8 ms: still before the wake-up"},
      {1051 * kMs, Act::busy_delay, 157'800, 1, go_on, 0, "39.45 ms: just at the wake-up"},
      {1051 * kMs, Act::busy_delay, 1, 1, catch_up, 0, "a count past it"},
      {1051 * kMs, Act::sleep, 0, 1, go_on, 49'000'250, "to the slack past 1050.00025 ms"},
      // A wait of the program's own brings the virtual clock up to its end;
      // output alone then runs 66 ms past it before it catches up.
      {1100 * kMs, Act::waited, 0, 1, go_on, 0, "waited to 1100 ms"},
      {1100 * kMs, Act::output, 1320, 1, go_on, 0, "66 ms of output: up to the output slack"},
      {1100 * kMs, Act::output, 1, 1, catch_up, 0, "a byte past it"},
      {1100 * kMs, Act::sleep, 0, 1, go_on, 100 * kMs, "116.05 ms ahead: at most 100 ms"},
      {1150 * kMs, Act::sleep, 0, 1, go_on, 66'050 * kUs, "later: the slack past 1166.05 ms"},
      {1216 * kMs, Act::woke, 0, 1, go_on, 0, "woken at 1216 ms"},
      // Time lost beyond 150 ms is not made up.
      {1600 * kMs, Act::sleep, 0, 1, go_on, 0, "433.95 ms behind: no sleep"},
      {1600 * kMs, Act::woke, 0, 1, go_on, 0, "woken at once"},
      {1600 * kMs, Act::busy_delay, 200'000, 1, go_on, 0,
       "50 ms on from 1450 ms, not from 1166.05"},
      {1600 * kMs, Act::busy_delay, 400'001, 1, catch_up, 0, "100 ms more: just past the wake-up"},
      {1600 * kMs, Act::sleep, 0, 1, go_on, 50 * kMs + 250, "the slack past 1600.00025 ms"},
  };
  play(1.0, rows, std::size(rows));
}

// The pace scales every charge; a pace of 0 charges and sleeps nothing and
// looks at the input at every key poll.
TEST(Pacer, ThePaceScalesEveryCharge) {
  const Row twice[] = {
      {1000 * kMs, Act::busy_delay, 4'000, 1, catch_up, 0, "1 ms of counts costs 2"},
      {1000 * kMs, Act::sleep, 0, 1, go_on, 52 * kMs, "the slack past 1002 ms"},
      {1002 * kMs, Act::waited, 0, 1, go_on, 0, "waited to 1002 ms"},
      {1002 * kMs, Act::output, 660, 1, go_on, 0, "33 ms of output costs 66: up to the slack"},
      {1002 * kMs, Act::output, 1, 1, catch_up, 0, "a byte past it"},
      {1050 * kMs, Act::sleep, 0, 1, go_on, 68'100 * kUs, "the slack past 1068.1 ms"},
      {2000 * kMs, Act::waited, 0, 1, go_on, 0, "waited to 2000 ms"},
      {2000 * kMs, Act::key_poll, 0, 1, catch_up, 0, "a poll costs 100 us: past the wake-up"},
      {2000 * kMs, Act::sleep, 0, 1, go_on, 50'100 * kUs, "the slack past 2000.1 ms"},
  };
  play(2.0, twice, std::size(twice));
  const Row off[] = {
      {1000 * kMs, Act::key_poll, 0, 40, poll, 0, "every poll looks"},
      {1000 * kMs, Act::busy_delay, 4'000'000, 3, go_on, 0, "a second of counts costs nothing"},
      {1000 * kMs, Act::output, 100'000, 3, go_on, 0, "nor 5 s of output"},
      {1000 * kMs, Act::key_poll, 0, 1, poll, 0, "the poll still only looks"},
  };
  play(0.0, off, std::size(off));
}

// A whole-second wait ends a millisecond past the clock's next second.
TEST(Pacer, AWholeSecondWaitEndsJustPastTheNextSecond) {
  const struct {
    std::int64_t time_ns;
    std::int64_t wait_ns;
  } cases[] = {
      {0, 1001 * kMs},
      {42'500 * kMs, 501 * kMs},
      {999'999'999, 1 + kMs},
      {7 * 1'000'000'000LL + 1, 1001 * kMs - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Pacer::second_wait_ns(c.time_ns), c.wait_ns) << c.time_ns;
}

}  // namespace
}  // namespace kv
