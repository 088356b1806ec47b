// Every display program of the build, run for a long time on the scripted
// host at a table of screen sizes, from 1 by 1 up to 400 by 150: everything
// it writes lands on the screen, and where it draws at all it reaches the
// last row and the last column; it never polls on and on without drawing,
// and nothing is allocated once it has started. The output is checked as it
// streams through the host, never stored.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <vector>

#include "display_programs.h"
#include "harness/screen_check.h"
#include "harness/scripted_host.h"
#include "toolkit/services/services.h"

// Every allocation of this test binary is counted.
namespace {
std::atomic<std::uint64_t> allocations{0};

void* counted_allocation(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kv::testing {
namespace {

// A program that polls this often in a row without writing a byte is
// spinning: on a screen too small to draw on it should wait for an event.
constexpr std::uint64_t kMostPollsWithoutOutput = 100'000;
// A program that writes this much without a key poll would never end.
constexpr std::uint64_t kMostBytesWithoutPoll = 200'000'000;

struct Size {
  int columns;
  int rows;
  std::uint64_t steps;
};

// The period screen gets a million steps; a pass of any program at
// 400 by 150 still fits several times into the steps of the big sizes.
constexpr Size kSizes[] = {
    {80, 24, 1'000'000}, {1, 1, 20'000},    {2, 2, 20'000},     {80, 1, 50'000},
    {1, 24, 50'000},     {6, 4, 50'000},    {12, 6, 100'000},   {79, 23, 200'000},
    {81, 25, 200'000},   {24, 80, 200'000}, {200, 50, 200'000}, {400, 150, 200'000},
    {0, 0, 20'000},  // the terminal host's screen for a terminal smaller than the size asked for
};

// Thrown from the host to leave a program that has gone wrong for good.
struct Runaway {};

// A scripted host that holds the output to its screen as it streams
// through (ScreenCheck) and ends the run with a key once the program has
// made `steps` steps. A step is what a program draws between two key polls:
// a run of polls followed by output counts once, however many polls it took.
class LongRunHost : public ScriptedHost {
 public:
  LongRunHost(ScreenSize screen, std::uint64_t step_budget)
      : ScriptedHost(screen), steps_wanted(step_budget), check(screen) {
    tick_per_wait = 100;  // every clock wait moves a whole second: waits end at once
    add_key(kFinalKeyPoll);
  }

  std::uint64_t steps_wanted;
  std::uint64_t steps = 0;
  bool spun = false;
  ScreenCheck check;

  void write(const char* bytes, std::size_t count) override {
    written_since_poll_ += count;
    if (written_since_poll_ > kMostBytesWithoutPoll) throw Runaway{};
    check.screen = size;
    check.feed(bytes, count);
  }

  Event poll_event() override {
    if (written_since_poll_ > 0) {
      ++steps;
      polls_without_output_ = 0;
    } else if (++polls_without_output_ > kMostPollsWithoutOutput && !spun) {
      spun = true;
    }
    written_since_poll_ = 0;
    // Once the key is due it stays due, however many polls follow.
    if (steps >= steps_wanted || spun || polls >= kFinalKeyPoll) polls = kFinalKeyPoll;
    return ScriptedHost::poll_event();
  }

 private:
  // The one key the run ends with becomes pending when polls reach this.
  static constexpr std::uint64_t kFinalKeyPoll = UINT64_MAX - 1;
  std::uint64_t written_since_poll_ = 0;
  std::uint64_t polls_without_output_ = 0;
};

struct Case {
  const DisplayProgram* program;
  Size size;
};

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const DisplayProgram& program : display_programs) {
    for (const Size& size : kSizes) cases.push_back({&program, size});
  }
  return cases;
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.program->name << " at " << c.size.columns << "x" << c.size.rows;
}

class LongRun : public ::testing::TestWithParam<Case> {};

TEST_P(LongRun, StaysOnTheScreenWithoutAllocating) {
  const Case& c = GetParam();
  LongRunHost host(ScreenSize{c.size.rows, c.size.columns}, c.size.steps);
  host.set_time(21, 7, 42 + c.size.rows % 17);
  host.tick_per_reading = 1;
  Services io(host);
  int status = -1;
  bool runaway = false;
  std::uint64_t before = allocations.load();
  try {
    status = c.program->run(io);
  } catch (const Runaway&) {
    runaway = true;
  }
  std::uint64_t allocated = allocations.load() - before;

  ASSERT_FALSE(runaway) << "wrote " << kMostBytesWithoutPoll << " bytes without a key poll";
  EXPECT_FALSE(host.spun) << "polled " << kMostPollsWithoutOutput
                          << " times in a row without drawing or waiting for an event";
  EXPECT_EQ(host.check.faults(), 0u) << host.check.first_fault();
  EXPECT_EQ(allocated, 0u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(host.keys_read, 1);
  EXPECT_EQ(host.reads_without_key, 0);
  if (host.check.moves() > 0) {
    // Every program sweeps the whole screen in a pass, edges included.
    EXPECT_EQ(host.check.lowest_row(), c.size.rows) << "the lowest row addressed";
    EXPECT_EQ(host.check.rightmost_column(), c.size.columns) << "the rightmost column addressed";
  }
  if (c.size.columns == 80 && c.size.rows == 24) {
    // The period screen is always drawn on: the run went the whole way.
    EXPECT_EQ(host.steps, c.size.steps);
    EXPECT_GT(host.check.moves(), c.size.steps / 2);
  }
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.program->name) + "_" + std::to_string(info.param.size.columns) +
         "x" + std::to_string(info.param.size.rows);
}

INSTANTIATE_TEST_SUITE_P(Programs, LongRun, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
}  // namespace kv::testing
