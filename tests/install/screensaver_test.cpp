// The installed launcher as the lock screen of tmux: `lock-client` starts a
// display program on the client's terminal, and the key that ends it brings
// the client back without typing anything into the pane.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "harness/pty_session.h"
#include "tests/install/installed_suite.h"
#include "tests/install/screen_output.h"
#include "tests/install/tmux.h"

namespace kv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TmuxLock : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kTmux, X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(suite_.installed()) << suite_.log();
    socket_ = suite_.prefix() + "/tmux.socket";
    config_ = suite_.prefix() + "/tmux.conf";
    std::ofstream(config_) << "set -g lock-command '" << suite_.command("launcher") << "'\n"
                           << "set -g lock-after-time 300\n"
                           << "set -g status off\n";
  }

  void TearDown() override {
    if (!socket_.empty()) tmux(socket_, "kill-server");
  }

  InstalledSuite suite_;
  std::string socket_;
  std::string config_;
};

TEST_F(TmuxLock, KeyEndsTheScreenSaverAndTypesNothing) {
  // The pane echoes whatever reaches it.
  PtySession client(kTmux, {.arguments = {"-S", socket_, "-f", config_, "new-session",
                                          "printf 'pane ready\\n'; exec cat"}});
  ASSERT_TRUE(client.read_until([](const std::string& out) { return has(out, "pane ready"); }))
      << client.output();

  std::size_t locked_at = client.output().size();
  tmux(socket_, "lock-client");
  ASSERT_TRUE(client.read_until([&](const std::string& out) {
    return shows_display_program(std::string_view(out).substr(locked_at));
  })) << "no display program after lock-client";

  std::size_t woken_at = client.output().size();
  client.type("w");
  // tmux redraws the pane once the lock command has ended.
  ASSERT_TRUE(client.read_until([&](const std::string& out) {
    return has(std::string_view(out).substr(woken_at), "pane ready");
  })) << "the client did not come back";

  client.type("back\r");
  const std::string pane = pane_holding(client, socket_, "back\nback\n");
  EXPECT_EQ(pane.substr(0, pane.find("\n\n")), "pane ready\nback\nback")
      << "the waking key reached the pane";
}

}  // namespace
}  // namespace kv::testing
