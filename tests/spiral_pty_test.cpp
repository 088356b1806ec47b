// The built spiral program on a real pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include "harness/cases.h"
#include "harness/glyphs.h"
#include "harness/pty_session.h"
#include "harness/screen_check.h"
#include "harness/screen_model.h"
#include "harness/scripted_host.h"
#include "harness/stream_reader.h"
#include "harness/text.h"
#include "spiral/spiral.h"

namespace kv::testing {
namespace {

using namespace std::chrono_literals;

std::string spiral() { return bin_dir() + "/spiral"; }

struct PaceCase : NamedCase {
  std::vector<std::string> environment;
};

class SpiralOnPty : public ::testing::TestWithParam<PaceCase> {};

// On a UTF-8 terminal the last crawler is the half-width middle dot, one
// column wide; a key ends the program straight away, one byte read.
TEST_P(SpiralOnPty, KeyEndsTheCrawlWithModesAsTheyWere) {
  PtyOptions options{.environment = GetParam().environment};
  options.environment.push_back("KV_ENCODING=utf-8");
  PtySession session(spiral(), options);
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, kMiddleDotUtf8); }));
  EXPECT_FALSE(same_modes(session.modes_before(), session.modes_now()));
  session.type("kz");
  auto status = session.wait(3s);
  ASSERT_TRUE(status.has_value()) << "still running after a key";
  EXPECT_TRUE(exited_with(status, 0));
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  EXPECT_EQ(session.unread_input(), "z") << "exactly one key is read";
  EXPECT_EQ(session.errors(), "");

  // The screen as the first middle dot has been written: the dot holds one
  // cell of its own.
  const std::string& out = session.output();
  ScreenModel screen;
  screen.feed_utf8(out.substr(0, out.find(kMiddleDotUtf8) + 3));
  int dots = 0;
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) {
      Cell cell = screen.cell(row, column);
      if (cell.text != kMiddleDotUtf8) continue;
      ++dots;
      EXPECT_EQ(cell.width, 1);
    }
  }
  EXPECT_EQ(dots, 1);
}

TEST_P(SpiralOnPty, KeyTypedBeforeStartDrawsNothing) {
  PtySession session(spiral(), {.environment = GetParam().environment, .typed_ahead = "k"});
  auto status = session.wait(3s);
  EXPECT_TRUE(exited_with(status, 0));
  EXPECT_FALSE(has(session.output(), "H ")) << "erased a cell";
  EXPECT_FALSE(has(session.output(), "@")) << "drew a crawler";
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  EXPECT_EQ(session.unread_input(), "");
}

INSTANTIATE_TEST_SUITE_P(Spiral, SpiralOnPty,
                         ::testing::Values(PaceCase{"Unpaced", {"KV_PACE=0"}},
                                           PaceCase{"DefaultPace", {}}),
                         case_name);

// What the program writes on a screen of rows by columns after the seed
// second x minute, as long as no key comes: `skipped` passes' values
// drawn at another size first, then passes after passes, `length` bytes.
std::string expected_stream(unsigned seed, int rows, int columns, std::size_t length,
                            int skipped = 0) {
  ScriptedHost host(ScreenSize{rows, columns});
  Services io(host);
  io.random_seed(seed);
  spiral::SpiralState state{};
  for (int pass = 0; pass < skipped; ++pass) spiral::start_pass(io, state);
  while (host.output.size() < length) {
    spiral::start_pass(io, state);
    while (spiral::spiral_step(io, state) == 1 && host.output.size() < length) {
    }
  }
  return host.output.substr(0, length);
}

// The seed second x minute with which the scripted run on rows by columns
// writes exactly `bytes`; the first step sorts out nearly every other seed.
std::optional<unsigned> seed_of(std::string_view bytes, int rows, int columns) {
  bool tried[60 * 60] = {};
  std::size_t first_step = std::min<std::size_t>(bytes.size(), 200);
  for (unsigned minute = 0; minute < 60; ++minute) {
    for (unsigned second = minute; second < 60; ++second) {
      unsigned seed = minute * second;
      if (tried[seed]) continue;
      tried[seed] = true;
      if (expected_stream(seed, rows, columns, first_step) != bytes.substr(0, first_step)) {
        continue;
      }
      if (expected_stream(seed, rows, columns, bytes.size()) == bytes) return seed;
    }
  }
  return std::nullopt;
}

// How many bytes the first uninterrupted pass after the seed writes.
std::size_t first_pass_length(unsigned seed, int rows, int columns) {
  ScriptedHost host(ScreenSize{rows, columns});
  Services io(host);
  io.random_seed(seed);
  spiral::SpiralState state{};
  spiral::start_pass(io, state);
  while (spiral::spiral_step(io, state) == 1) {
  }
  return host.output.size();
}

struct PtySizeCase : NamedCase {
  int pty_rows, pty_columns;
  std::vector<std::string> environment;
  int rows, columns;  // the screen the program draws on
};

class SpiralOnPtyAtSize : public ::testing::TestWithParam<PtySizeCase> {};

// Unpaced, on a terminal of the case's size, the program sends exactly the
// bytes of the scripted run at that size: its first pass, read through a
// terminal screen filled with letters, leaves every cell blank.
TEST_P(SpiralOnPtyAtSize, PassBlanksTheWholeScreen) {
  const PtySizeCase& c = GetParam();
  PtyOptions options{.environment = c.environment, .rows = c.pty_rows, .columns = c.pty_columns};
  options.environment.push_back("KV_PACE=0");
  options.environment.push_back("KV_ENCODING=sjis");
  PtySession session(spiral(), options);
  ASSERT_TRUE(session.read_until([](const std::string& out) { return out.size() > 400; }));
  std::optional<unsigned> early = seed_of(without_host_framing(session.output()), c.rows, c.columns);
  ASSERT_TRUE(early.has_value()) << "the first step is not that of any seed";
  std::size_t pass = first_pass_length(*early, c.rows, c.columns);
  ASSERT_TRUE(session.read_until(
      [&](const std::string& out) { return out.size() > pass + 2000; }, 60s));
  session.type("k");
  EXPECT_TRUE(exited_with(session.wait(5s), 0));

  std::string bytes = without_host_framing(session.output());
  ASSERT_GT(bytes.size(), pass);
  EXPECT_TRUE(seed_of(bytes, c.rows, c.columns).has_value())
      << "the stream differs from the scripted run at " << c.columns << "x" << c.rows;
  EXPECT_EQ(off_screen(bytes, ScreenSize{c.rows, c.columns}), "");
  EXPECT_FALSE(has(bytes, kProgramClear)) << "a clear without a resize";
  ScreenModel screen(c.pty_rows, c.pty_columns);
  screen.fill('Q');
  screen.feed_sjis(bytes.substr(0, pass));
  for (int row = 1; row <= c.pty_rows; ++row) {
    for (int column = 1; column <= c.pty_columns; ++column) {
      bool inside = row <= c.rows && column <= c.columns;
      ASSERT_EQ(screen.blank(row, column), inside) << row << "," << column;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spiral, SpiralOnPtyAtSize,
    ::testing::Values(PtySizeCase{"Wide100x30", 30, 100, {}, 30, 100},
                      PtySizeCase{"Tall21x45", 45, 21, {}, 45, 21},
                      PtySizeCase{"Smallest7x7", 7, 7, {}, 7, 7},
                      PtySizeCase{"PeriodScreenOnA200x50", 50, 200, {"KV_SIZE=80x24"}, 24, 80}),
    case_name);

// A terminal too small for the chain is blanked; the program waits for the
// key, which ends it.
TEST(SpiralOnSmallPty, BlanksAndWaitsForTheKey) {
  PtySession session(spiral(), {.environment = {"KV_PACE=0"}, .rows = 6, .columns = 80});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, kProgramClear); }));
  session.read_for(300ms);  // nothing may be drawn meanwhile
  EXPECT_EQ(without_host_framing(session.output()), kHostClear);
  session.type("k");
  EXPECT_TRUE(exited_with(session.wait(3s), 0));
  EXPECT_EQ(without_host_framing(session.output()), kHostClear);
}

class SpiralPtyResize : public ::testing::TestWithParam<PaceCase> {};

// Growing, to a size too small, and back to one smaller than at first: each
// resize clears the screen at once and the program draws only on the new
// screen; after growing it starts a pass there from the generator's next
// values. A key still ends it.
TEST_P(SpiralPtyResize, StartsOverOnEachNewScreen) {
  PtyOptions options{.environment = GetParam().environment};
  options.environment.push_back("KV_ENCODING=sjis");
  PtySession session(spiral(), options);
  ASSERT_TRUE(session.read_until([](const std::string& out) { return out.size() > 2000; }));

  session.resize(30, 100);
  ASSERT_TRUE(session.read_until([&](const std::string& out) {
    std::size_t at = out.find(kProgramClear);
    return at != std::string::npos && out.size() > at + 3000;
  })) << "no start-over after growing";
  session.resize(5, 5);
  ASSERT_TRUE(session.read_until(
      [&](const std::string& out) { return count_of(out, kProgramClear) >= 2; }));
  session.resize(20, 60);
  ASSERT_TRUE(session.read_until([&](const std::string& out) {
    std::size_t at = out.rfind(kProgramClear);
    return count_of(out, kProgramClear) >= 3 && out.size() > at + 3000;
  })) << "no start-over after the third resize";
  session.type("k");
  EXPECT_TRUE(exited_with(session.wait(5s), 0));
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));

  std::string bytes = without_host_framing(session.output());
  std::vector<std::string> parts = split_at(bytes, kHostClear);
  ASSERT_EQ(parts.size(), 4u);
  std::optional<unsigned> seed = seed_of(parts[0], 24, 80);
  ASSERT_TRUE(seed.has_value()) << "the first screen's stream is not that of the scripted run";
  EXPECT_EQ(off_screen(parts[1], ScreenSize{30, 100}), "");
  EXPECT_EQ(parts[2], "") << "nothing drawn on a 5 by 5 screen";
  EXPECT_EQ(off_screen(parts[3], ScreenSize{20, 60}), "");
  // The grown screen's pass takes the generator's values after the passes
  // begun on the first screen.
  bool continued = false;
  for (int skipped = 1; skipped <= 3 && !continued; ++skipped) {
    continued = parts[1] == expected_stream(*seed, 30, 100, parts[1].size(), skipped);
  }
  EXPECT_TRUE(continued) << "the pass after growing is not the generator's next";
}

INSTANTIATE_TEST_SUITE_P(Spiral, SpiralPtyResize,
                         ::testing::Values(PaceCase{"Unpaced", {"KV_PACE=0"}},
                                           PaceCase{"DefaultPace", {}}),
                         case_name);

struct FailingOutputCase : NamedCase {
  std::string standard_output;
  std::size_t read_before_gone;  // with a pipe: what its reader takes before it goes
  std::string error;
};

class SpiralFailingOutput : public ::testing::TestWithParam<FailingOutputCase> {};

// A write that fails ends the program at once, without a key: the
// terminal's modes back, the error named on standard error, status 1.
TEST_P(SpiralFailingOutput, EndsAtOnceNamingTheError) {
  const FailingOutputCase& c = GetParam();
  PtySession session(spiral(), {.standard_output = c.standard_output});
  if (c.standard_output == "pipe") {
    EXPECT_EQ(session.read_output_pipe(c.read_before_gone).size(), c.read_before_gone);
    session.close_output_pipe();
  }
  auto status = session.wait(30s);
  ASSERT_TRUE(status.has_value()) << "still running with its output gone";
  EXPECT_TRUE(exited_with(status, 1)) << *status;
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  EXPECT_EQ(session.errors(), "spiral: cannot write to standard output: " + c.error + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SpiralFailingOutput,
    ::testing::Values(FailingOutputCase{{"FullDevice"}, "/dev/full", 0, "No space left on device"},
                      FailingOutputCase{{"Closed"}, "closed", 0, "Bad file descriptor"},
                      FailingOutputCase{{"ReaderGone"}, "pipe", 100, "Broken pipe"}),
    case_name);

struct StalledOutputCase : NamedCase {
  int signal;  // 0: a key
};

class SpiralStalledOutput : public ::testing::TestWithParam<StalledOutputCase> {};

// Standard output a pipe that nobody reads: once it fills, a key still
// ends the program at once (what cannot go out is dropped), as does a
// signal. At a thousandth of the pace the program fills the pipe's 64 KiB
// within milliseconds of the first quarter of it.
TEST_P(SpiralStalledOutput, KeyOrSignalStillEndsIt) {
  PtySession session(spiral(), {.environment = {"KV_PACE=0.001"}, .standard_output = "pipe"});
  bool filling = false;
  for (int i = 0; i < 3000 && !(filling = session.output_pipe_queued() >= 16384); ++i) {
    usleep(10'000);
  }
  ASSERT_TRUE(filling) << "the program never filled the pipe";
  if (GetParam().signal == 0) {
    session.type("kz");
  } else {
    session.send_signal(GetParam().signal);
  }
  auto status = session.wait(30s);
  ASSERT_TRUE(status.has_value()) << "held up by its output";
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  if (GetParam().signal == 0) {
    EXPECT_TRUE(exited_with(status, 0)) << *status;
    EXPECT_EQ(session.unread_input(), "z");
  } else {
    EXPECT_TRUE(ended_by(status, GetParam().signal)) << *status;
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, SpiralStalledOutput,
                         ::testing::Values(StalledOutputCase{{"Key"}, 0},
                                           StalledOutputCase{{"Interrupt"}, SIGINT}),
                         case_name);

}  // namespace
}  // namespace kv::testing
