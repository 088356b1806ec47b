// The built spiral program on a real pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "tests/support/pty_session.h"
#include "tests/support/screen_model.h"

namespace kv::testing {
namespace {

using namespace std::chrono_literals;

constexpr char middle_dot_utf8[] = "\xEF\xBD\xA5";

std::string spiral() { return bin_dir() + "/spiral"; }

bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

bool exited_with_zero(const std::optional<int>& status) {
  return status.has_value() && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

struct PaceCase {
  const char* name;
  std::vector<std::string> environment;
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class SpiralOnPty : public ::testing::TestWithParam<PaceCase> {};

// On a UTF-8 terminal the last crawler is the half-width middle dot, one
// column wide; a key ends the program straight away, one byte read.
TEST_P(SpiralOnPty, KeyEndsTheCrawlWithModesAsTheyWere) {
  PtyOptions options{.environment = GetParam().environment};
  options.environment.push_back("KV_ENCODING=utf-8");
  PtySession session(spiral(), options);
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, middle_dot_utf8); }));
  EXPECT_FALSE(same_modes(session.modes_before(), session.modes_now()));
  session.type("kz");
  auto status = session.wait(3s);
  ASSERT_TRUE(status.has_value()) << "still running after a key";
  EXPECT_TRUE(exited_with_zero(status));
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  EXPECT_EQ(session.unread_input(), "z") << "exactly one key is read";
  EXPECT_EQ(session.errors(), "");

  // The screen as the first middle dot has been written: the dot holds one
  // cell of its own.
  const std::string& out = session.output();
  ScreenModel screen;
  screen.feed_utf8(out.substr(0, out.find(middle_dot_utf8) + 3));
  int dots = 0;
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) {
      Cell cell = screen.cell(row, column);
      if (cell.text != middle_dot_utf8) continue;
      ++dots;
      EXPECT_EQ(cell.width, 1);
    }
  }
  EXPECT_EQ(dots, 1);
}

TEST_P(SpiralOnPty, KeyTypedBeforeStartDrawsNothing) {
  PtySession session(spiral(), {.environment = GetParam().environment, .typed_ahead = "k"});
  auto status = session.wait(3s);
  EXPECT_TRUE(exited_with_zero(status));
  EXPECT_FALSE(has(session.output(), "H ")) << "erased a cell";
  EXPECT_FALSE(has(session.output(), "@")) << "drew a crawler";
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  EXPECT_EQ(session.unread_input(), "");
}

INSTANTIATE_TEST_SUITE_P(Spiral, SpiralOnPty,
                         ::testing::Values(PaceCase{"Unpaced", {"KV_PACE=0"}},
                                           PaceCase{"DefaultPace", {}}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace kv::testing
