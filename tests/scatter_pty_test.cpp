// The built scatter program on a real pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <regex>

#include "tests/support/pty_session.h"

namespace kv::testing {
namespace {

using namespace std::chrono_literals;

std::string scatter() { return bin_dir() + "/scatter"; }

// A cursor move followed by a blanked cell: the dissolve phase at work.
bool dissolving(const std::string& out) { return out.find("H ") != std::string::npos; }

bool initials_shown(const std::string& out) { return out.find("HKV") != std::string::npos; }

bool exited_with_zero(const std::optional<int>& status) {
  return status.has_value() && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

struct PaceCase {
  const char* name;
  std::vector<std::string> environment;
};
void PrintTo(const PaceCase& c, std::ostream* out) { *out << c.name; }

class ScatterOnPty : public ::testing::TestWithParam<PaceCase> {};

TEST_P(ScatterOnPty, KeyDuringDissolveEndsItWithModesAsTheyWere) {
  PtySession session(scatter(), {.environment = GetParam().environment});
  ASSERT_TRUE(session.read_until(dissolving));
  EXPECT_FALSE(same_modes(session.modes_before(), session.modes_now()));
  session.type("ab");
  auto status = session.wait(5s);
  ASSERT_TRUE(status.has_value()) << "still running after a key";
  EXPECT_TRUE(exited_with_zero(status));
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  EXPECT_EQ(session.unread_input(), "b") << "exactly one key is read";
  EXPECT_EQ(session.errors(), "");
}

TEST_P(ScatterOnPty, KeyDuringSparkleEndsIt) {
  PtySession session(scatter(), {.environment = GetParam().environment});
  ASSERT_TRUE(session.read_until(initials_shown));
  session.type("q");
  auto status = session.wait(5s);
  ASSERT_TRUE(status.has_value()) << "still running after a key";
  EXPECT_TRUE(exited_with_zero(status));
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
}

TEST_P(ScatterOnPty, KeyTypedBeforeStartDrawsNothing) {
  PtySession session(scatter(), {.environment = GetParam().environment, .typed_ahead = "k"});
  auto status = session.wait(5s);
  EXPECT_TRUE(exited_with_zero(status));
  EXPECT_FALSE(std::regex_search(session.output(), std::regex("\x1b\\[[0-9]{2};[0-9]{2}H")))
      << "drew before its first poll";
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
}

INSTANTIATE_TEST_SUITE_P(Paces, ScatterOnPty,
                         ::testing::Values(PaceCase{"DefaultPace", {}},
                                           PaceCase{"Unpaced", {"KV_PACE=0"}}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace kv::testing
