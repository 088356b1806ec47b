// The terminal host on a real pseudo-terminal, driven by the probe program.
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/support/pty_session.h"
#include "tests/support/screen_model.h"

namespace kv::testing {
namespace {

using namespace std::chrono_literals;

std::string probe() { return bin_dir() + "/kv_probe"; }

bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(TerminalHost, KeyTypedBeforeStartIsSeenByTheFirstPoll) {
  PtySession session(probe(), {.environment = {"KV_PACE=0"}, .typed_ahead = "k"});
  auto status = session.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_FALSE(has(session.output(), "x")) << "drew before its first poll";
}

struct KeyCase {
  const char* name;
  std::string typed;
  std::string left_over;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class OneKeyConsumed : public ::testing::TestWithParam<KeyCase> {};

TEST_P(OneKeyConsumed, RestStaysForTheShell) {
  PtySession session(probe(), {.environment = {"KV_PACE=0"}});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "x"); }));
  session.type(GetParam().typed);
  auto status = session.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(session.unread_input(), GetParam().left_over);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OneKeyConsumed,
    ::testing::Values(KeyCase{"TwoLetters", "ab", "b"}, KeyCase{"ArrowKey", "\x1b[Az", "z"},
                      KeyCase{"FunctionKey", "\x1bOPq", "q"},
                      KeyCase{"ModifiedArrow", "\x1b[1;5C\x1b[D", "\x1b[D"},
                      KeyCase{"CtrlC", "\x03" "c", "c"},
                      KeyCase{"Utf8Character", "\xC3\xA9!", "!"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct EndCase {
  const char* name;
  int signal;  // 0: ended by a key
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class ModesRestored : public ::testing::TestWithParam<EndCase> {};

TEST_P(ModesRestored, AfterEveryWayOut) {
  PtySession session(probe());
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "x"); }));
  EXPECT_FALSE(same_modes(session.modes_before(), session.modes_now()));
  session.type("ab");  // 'a' may be the key; 'b' must stay either way
  if (GetParam().signal != 0) {
    // Queued first, so that no echo of them can follow the restored modes.
    ASSERT_TRUE(session.input_queued(1));
    session.send_signal(GetParam().signal);
  }
  auto status = session.wait();
  ASSERT_TRUE(status.has_value());
  if (GetParam().signal != 0 && WIFSIGNALED(*status)) {
    EXPECT_EQ(WTERMSIG(*status), GetParam().signal);
  } else {
    EXPECT_TRUE(WIFEXITED(*status));
  }
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  const std::string& out = session.output();
  EXPECT_EQ(out.rfind("\x1b[?7h"), out.size() - 5)
      << "autowrap not turned back on last: " << ::testing::PrintToString(out) << " status "
      << *status << " errors " << session.errors();
  EXPECT_TRUE(has(session.unread_input(), "b"));
}

INSTANTIATE_TEST_SUITE_P(Ends, ModesRestored,
                         ::testing::Values(EndCase{"Key", 0}, EndCase{"Term", SIGTERM},
                                           EndCase{"Hangup", SIGHUP}, EndCase{"Interrupt", SIGINT},
                                           EndCase{"Quit", SIGQUIT}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(TerminalHost, StopRestoresModesAndContinueSetsThemAgain) {
  PtySession session(probe(), {.as_job = true});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "x"); }));
  termios running = session.modes_now();
  session.send_signal(SIGTSTP);
  bool restored = false;
  for (int i = 0; i < 200 && !restored; ++i) {
    session.read_for(10ms);
    restored = same_modes(session.modes_before(), session.modes_now());
  }
  EXPECT_TRUE(restored);
  session.send_signal(SIGCONT);
  bool again = false;
  for (int i = 0; i < 200 && !again; ++i) {
    session.read_for(10ms);
    again = same_modes(running, session.modes_now());
  }
  EXPECT_TRUE(again);
  session.type("q");
  ASSERT_TRUE(session.wait().has_value());
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
}

TEST(TerminalHost, HangUpEndsTheProgram) {
  PtySession session(probe());
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "x"); }));
  session.hang_up();
  EXPECT_TRUE(session.wait(5s).has_value());
}

TEST(TerminalHost, InputAtItsEndEndsTheProgram) {
  for (const char* input : {"/dev/null", "/etc/hostname"}) {
    int fd = open(input, O_RDONLY);
    ASSERT_GE(fd, 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fd, 0);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execl(probe().c_str(), "kv_probe", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fd);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << input;
  }
}

TEST(TerminalHost, Utf8TerminalShowsHalfWidthKatakanaInOneColumnEach) {
  PtySession session(probe(), {.arguments = {"text"}, .environment = {"KV_ENCODING=utf-8"}});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "Z"); }));
  const std::string& out = session.output();
  EXPECT_TRUE(has(out, "\xEF\xBD\xA5")) << "0xA5 is U+FF65";
  EXPECT_TRUE(has(out, "\xEF\xBE\x8E\xEF\xBE\x9F \xEF\xBE\x9D"));
  EXPECT_TRUE(has(out, "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88|42|Z\r\n"));
  ScreenModel screen;
  screen.feed_utf8(out);
  EXPECT_EQ(screen.cell(1, 1).text, "\xEF\xBD\xA5");
  EXPECT_EQ(screen.row_text(2).substr(0, 10), "\xEF\xBE\x8E\xEF\xBE\x9F \xEF\xBE\x9D");
  EXPECT_TRUE(screen.blank(2, 5)) << "the call takes exactly four columns";
  session.type("q");
  ASSERT_TRUE(session.wait().has_value());
}

TEST(TerminalHost, SjisTerminalGetsTheBytesUnchanged) {
  PtySession session(probe(), {.arguments = {"text"}, .environment = {"KV_ENCODING=sjis"}});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "Z"); }));
  EXPECT_TRUE(has(session.output(), "\x1b[01;01H\xA5\x1b[02;01H\xCE\xDF\x20\xDD"));
  EXPECT_TRUE(has(session.output(), "\x83\x65\x83\x58\x83\x67|42|Z\r\n"));
  session.type("q");
  ASSERT_TRUE(session.wait().has_value());
}

TEST(TerminalHost, UnusableSettingsAreReportedOnceAndIgnored) {
  PtySession session(probe(), {.environment = {"KV_PACE=fast", "KV_ENCODING=latin1"}});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "x"); }));
  session.type("q");
  ASSERT_TRUE(session.wait().has_value());
  std::string errors = session.errors();
  EXPECT_TRUE(has(errors, "KV_PACE=\"fast\"")) << errors;
  EXPECT_TRUE(has(errors, "KV_ENCODING=\"latin1\"")) << errors;
  EXPECT_EQ(errors.find("KV_PACE"), errors.rfind("KV_PACE"));
}

}  // namespace
}  // namespace kv::testing
