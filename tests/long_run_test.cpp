// A million steps of every display program on the scripted host: every
// cursor position the program sends lies on the screen (rows 1 to 24,
// columns 1 to 80), and nothing is allocated once the program has started.
// The output is checked as it streams through the host's sink, never stored.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

#include "tests/support/scripted_host.h"
#include "toolkit/services/services.h"
#if KV_HAVE_SPIRAL
#include "spiral/spiral.h"
#endif
#if KV_HAVE_SCATTER
#include "scatter/scatter.h"
#endif
#if KV_HAVE_BOUNCE
#include "bounce/bounce.h"
#endif
#if KV_HAVE_DUEL
#include "duel/duel.h"
#endif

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

constexpr std::uint64_t kSteps = 1'000'000;

// Follows the byte stream and checks every ESC [ row ; column H.
struct PositionCheck {
  int state = 0;  // 0 text, 1 after ESC, 2 row digits, 3 column digits
  int row = 0;
  int column = 0;
  std::uint64_t positions = 0;
  std::uint64_t off_screen = 0;
  int first_bad_row = 0;
  int first_bad_column = 0;

  void check(int r, int c) {
    ++positions;
    if (r >= 1 && r <= 24 && c >= 1 && c <= 80) return;
    if (off_screen++ == 0) {
      first_bad_row = r;
      first_bad_column = c;
    }
  }

  void feed(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      char b = bytes[i];
      bool digit = b >= '0' && b <= '9';
      switch (state) {
        case 0:
          if (b == '\x1b') state = 1;
          break;
        case 1:
          state = b == '[' ? 2 : (b == '\x1b' ? 1 : 0);
          row = 0;
          column = 0;
          break;
        case 2:
          if (digit) {
            row = row * 10 + (b - '0');
          } else if (b == ';') {
            state = 3;
          } else {
            if (b == 'H') check(row == 0 ? 1 : row, 1);
            state = b == '\x1b' ? 1 : 0;
          }
          break;
        default:
          if (digit) {
            column = column * 10 + (b - '0');
          } else {
            if (b == 'H') check(row == 0 ? 1 : row, column == 0 ? 1 : column);
            state = b == '\x1b' ? 1 : 0;
          }
          break;
      }
    }
  }
};

// A scripted host whose output goes through a PositionCheck, with a clock
// that moves a whole second at every wait so that waits end at once.
struct LongRun {
  ScriptedHost host;
  PositionCheck positions;
  Services io{host};

  explicit LongRun(unsigned seed) {
    host.sink = [this](const char* bytes, std::size_t count) { positions.feed(bytes, count); };
    host.tick_per_wait = 100;
    io.random_seed(seed);
  }

  void expect_on_screen(const char* program) const {
    EXPECT_GT(positions.positions, kSteps / 2) << program;
    EXPECT_EQ(positions.off_screen, 0u)
        << program << ": first off the screen at row " << positions.first_bad_row << ", column "
        << positions.first_bad_column;
    EXPECT_EQ(host.keys_read, 0) << program;
  }
};

#if KV_HAVE_SPIRAL
TEST(LongRun, Spiral) {
  LongRun run(17 * 43);
  spiral::SpiralState state{};
  spiral::start_pass(run.io, state);
  std::uint64_t passes = 1;
  std::uint64_t before = allocations.load();
  for (std::uint64_t step = 0; step < kSteps; ++step) {
    if (spiral::spiral_step(run.io, state) == 0) {
      spiral::start_pass(run.io, state);
      ++passes;
    }
  }
  EXPECT_EQ(allocations.load(), before);
  EXPECT_GT(passes, 100u);
  run.expect_on_screen("spiral");
}
#endif

#if KV_HAVE_SCATTER
TEST(LongRun, Scatter) {
  LongRun run(29 * 11);
  static scatter::State state;
  scatter::start_screen(run.io, state);
  std::uint64_t before = allocations.load();
  std::uint64_t step = 0;
  while (step < kSteps) {
    scatter::start_cycle(state);
    for (int cell = 0; cell < state.cells; ++cell, ++step) scatter::dissolve_step(run.io, state);
    for (int i = 0; i < scatter::sparkle_steps; ++i, ++step) scatter::sparkle_step(run.io, state);
  }
  EXPECT_EQ(allocations.load(), before);
  run.expect_on_screen("scatter");
}
#endif

#if KV_HAVE_BOUNCE
TEST(LongRun, Bounce) {
  LongRun run(1);
  bounce::State state = bounce::initial_state(run.io.rows(), run.io.columns());
  std::uint64_t before = allocations.load();
  ASSERT_EQ(bounce::run_wipe(run.io, state), 0);
  for (auto& bouncer : state.bouncers) bounce::draw_bouncer(run.io, bouncer);
  for (std::uint64_t step = 0; step < kSteps; ++step) {
    bounce::step_bouncer(run.io, state.bouncers[step % bounce::bouncer_count]);
  }
  EXPECT_EQ(allocations.load(), before);
  run.expect_on_screen("bounce");
}
#endif

#if KV_HAVE_DUEL
TEST(LongRun, Duel) {
  LongRun run(59 * 7);
  duel::DuelState state;
  std::uint64_t before = allocations.load();
  duel::wipe_screen(run.io);
  std::uint64_t passes = 0;
  for (std::uint64_t step = 0; step < kSteps;) {
    duel::new_pass(run.io, state);
    ++passes;
    while (step < kSteps && duel::duel_step(run.io, state) != 0) ++step;
    ++step;
  }
  EXPECT_EQ(allocations.load(), before);
  EXPECT_GT(passes, 10u);
  run.expect_on_screen("duel");
}
#endif

}  // namespace
}  // namespace kv::testing
