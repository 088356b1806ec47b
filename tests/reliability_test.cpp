// Every display program on a real pseudo-terminal at its normal pace, ended
// every way it can be: by a key, by a terminating signal from outside, and by
// the terminal going away. The terminal must be handed back exactly as it was
// found, with the attributes reset, the cursor shown, autowrap on and
// typed-ahead input unread.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string_view>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "display_programs.h"
#include "harness/cases.h"
#include "harness/glyphs.h"
#include "harness/pty_session.h"
#include "harness/screen_model.h"
#include "harness/text.h"

namespace kv::testing {
namespace {

using namespace std::chrono_literals;

// The display programs built in this tree.
std::vector<std::string> display_programs() {
  std::vector<std::string> names;
  for (const DisplayProgram& program : kv::display_programs) names.push_back(program.name);
  return names;
}

bool drawing(const std::string& out) { return out.size() > 64; }

double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct EndCase : NamedCase {
  int signal;  // 0: ended by a key
};

constexpr EndCase kEnds[] = {
    {"Key", 0}, {"Term", SIGTERM}, {"Hangup", SIGHUP}, {"Interrupt", SIGINT}};

using Param = std::tuple<std::string, EndCase>;

class TerminalHandedBack : public ::testing::TestWithParam<Param> {};

// Keys typed before the end stay for the shell: after a key ending, all but
// the one key; after a signal, all of them. The program is held stopped while
// the keys and the signal arrive, so it cannot take the key as its way out.
TEST_P(TerminalHandedBack, ModesAutowrapAndTypedAheadInput) {
  const auto& [program, end] = GetParam();
  PtySession session(bin_dir() + "/" + program);
  ASSERT_TRUE(session.read_until(drawing)) << program << " drew nothing";
  EXPECT_FALSE(same_modes(session.modes_before(), session.modes_now()));
  if (end.signal == 0) {
    session.type("ab");
  } else {
    kill(session.pid(), SIGSTOP);
    for (int i = 0; i < 1000 && process_state(session.pid()) != 'T'; ++i) session.read_for(2ms);
    ASSERT_EQ(process_state(session.pid()), 'T');
    session.type("ab");
    ASSERT_TRUE(session.input_queued(2));
    session.send_signal(end.signal);
    kill(session.pid(), SIGCONT);
  }
  auto status = session.wait(30s);
  ASSERT_TRUE(status.has_value()) << program << " did not end";
  if (end.signal == 0) {
    EXPECT_TRUE(exited_with(status, 0));
  } else {
    EXPECT_TRUE(ended_by(status, end.signal)) << "status " << *status;
  }
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  // A key or an orderly signal leaves a clean screen with the cursor home;
  // a hang-up leaves the drawing.
  const std::string& out = session.output();
  const bool clean = end.signal != SIGHUP;
  const std::string last =
      std::string(kHostHandBack) + (clean ? std::string(kHostCleanScreen) : "");
  ASSERT_GE(out.size(), last.size());
  EXPECT_EQ(out.substr(out.size() - last.size()), last) << "not handed back last";
  EXPECT_TRUE(out.starts_with(kHostStart)) << "autowrap, cursor and background not set first";
  EXPECT_EQ(session.unread_input(), end.signal == 0 ? "b" : "ab");
  if (clean) {
    ScreenModel screen;
    screen.feed_utf8(out);
    for (int row = 1; row <= 24; ++row) {
      EXPECT_EQ(screen.row_text(row), std::string(80, ' ')) << program << " row " << row;
    }
    EXPECT_EQ(screen.cursor_row(), 1);
    EXPECT_EQ(screen.cursor_column(), 1);
    EXPECT_EQ(screen.cell(24, 80).background, -1) << "cleared in the program's background";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, TerminalHandedBack,
    ::testing::Combine(::testing::ValuesIn(display_programs()), ::testing::ValuesIn(kEnds)),
    [](const auto& test_case) {
      return std::get<0>(test_case.param) + "_" + std::get<1>(test_case.param).name;
    });

class TerminalGone : public ::testing::TestWithParam<std::string> {};

// With the terminal gone the program ends at once, by the SIGHUP the hang-up
// sends it, and does not spin: the CPU time of its whole life stays small
// (a spinning program would use the time-out's worth).
TEST_P(TerminalGone, EndsWithoutSpinning) {
  double cpu_before = children_cpu_seconds();
  {
    PtySession session(bin_dir() + "/" + GetParam());
    ASSERT_TRUE(session.read_until(drawing));
    session.hang_up();
    auto status = session.wait(5s);
    ASSERT_TRUE(status.has_value()) << GetParam() << " still runs after the hang-up";
    EXPECT_TRUE(ended_by(status, SIGHUP)) << "status " << *status;
  }
  EXPECT_LT(children_cpu_seconds() - cpu_before, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Programs, TerminalGone, ::testing::ValuesIn(display_programs()),
                         case_name);

class NoStandardInput : public ::testing::TestWithParam<std::string> {};

// Started with standard input closed (`program <&-`), out of any terminal's
// session, the program has no keyboard: it ends at once, as with /dev/null,
// and none of its own descriptors stands in for the keyboard.
TEST_P(NoStandardInput, EndsAtOnce) {
  char name[] = "/tmp/kv_no_input_XXXXXX";
  int out = mkstemp(name);
  ASSERT_GE(out, 0);
  const std::string program = bin_dir() + "/" + GetParam();
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(out, 1);
    close(out);
    close(0);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out);
  auto status = wait_or_kill(pid, 5s);
  struct stat written {};
  stat(name, &written);
  unlink(name);
  ASSERT_TRUE(status.has_value()) << GetParam() << " still drew 5 s later, " << written.st_size
                                  << " bytes written";
  EXPECT_TRUE(exited_with(status, 0)) << "status " << *status;
}

INSTANTIATE_TEST_SUITE_P(Programs, NoStandardInput, ::testing::ValuesIn(display_programs()),
                         case_name);

class TermSetting : public ::testing::TestWithParam<std::string> {};

// A terminal that shows escape sequences as text (an editor's shell
// buffer) is refused before anything is drawn or any mode changed.
TEST_P(TermSetting, DumbTerminalIsRefused) {
  PtySession session(bin_dir() + "/" + GetParam(), {.environment = {"TERM=dumb"}});
  auto status = session.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 1)) << "status " << *status;
  EXPECT_EQ(session.output(), "");
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  EXPECT_TRUE(has(session.errors(), "needs a terminal that understands ANSI escape sequences"))
      << session.errors();
}

// Without TERM at all the program runs as on any terminal.
TEST_P(TermSetting, UnsetTermRuns) {
  PtySession session(bin_dir() + "/" + GetParam(), {.unset = {"TERM"}});
  ASSERT_TRUE(session.read_until(drawing)) << GetParam() << " drew nothing";
  session.type("q");
  auto status = session.wait(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 0));
  EXPECT_TRUE(session.errors().empty()) << session.errors();
}

INSTANTIATE_TEST_SUITE_P(Programs, TermSetting, ::testing::ValuesIn(display_programs()),
                         case_name);

class AskedForSize : public ::testing::TestWithParam<std::string> {};

// A size asked for that the terminal cannot hold is a screen too small:
// blanked and waited on, nothing drawn (no glyphs piled up on the last row
// and column) but the line in its middle that tells so, until a resize
// makes the terminal big enough; then the program starts over at the size
// asked for.
TEST_P(AskedForSize, BiggerThanTheTerminalIsAScreenTooSmall) {
  PtySession session(bin_dir() + "/" + GetParam(),
                     {.environment = {"KV_SIZE=80x24", "KV_PACE=0"}, .rows = 20, .columns = 60});
  const std::string clear =
      std::string(kHostClear) + "\x1b[10;11H80x24 asked, terminal 60x20; a key ends";
  ASSERT_TRUE(session.read_until([&](const std::string& out) { return has(out, clear); }));
  session.read_for(300ms);  // nothing may be drawn meanwhile
  EXPECT_EQ(without_host_framing(session.output()), clear) << "drew on a terminal too small";
  EXPECT_EQ(session.wait(0ms), std::nullopt) << "did not wait";
  session.resize(24, 80);
  ASSERT_TRUE(session.read_until([&](const std::string& out) {
    return without_host_framing(out).size() > 2 * clear.size() + 64;
  })) << "did not start over once the terminal held the size";
  EXPECT_EQ(without_host_framing(session.output()).find(clear + std::string(kHostClear)), 0u);
  session.type("q");
  auto status = session.wait(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 0));
}

// A size beyond the largest screen is refused before anything is drawn.
TEST_P(AskedForSize, BeyondTheLargestScreenIsRefused) {
  PtySession session(bin_dir() + "/" + GetParam(), {.arguments = {"--size=9999x9999"}});
  auto status = session.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 2)) << "status " << *status;
  EXPECT_EQ(session.output(), "");
  EXPECT_TRUE(has(session.errors(), GetParam() + ": --size wants at most 999 columns and 999 rows"))
      << session.errors();
}

INSTANTIATE_TEST_SUITE_P(Programs, AskedForSize, ::testing::ValuesIn(display_programs()),
                         case_name);

class NoKeyboard : public ::testing::TestWithParam<std::string> {};

// Standard input that is no keyboard (/dev/null, a file) ends the program
// at its first key poll, and nothing before it waits out the pace: at the
// slowest pace, where a single second of the period machine takes a
// quarter of an hour, every program still ends well within the limit.
TEST_P(NoKeyboard, EndsWithoutWaitingOutThePace) {
  for (const char* input : {"/dev/null", "/etc/hostname"}) {
    int fd = open(input, O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::string path = bin_dir() + "/" + GetParam();
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fd, 0);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      setenv("KV_PACE", "1000", 1);
      execl(path.c_str(), GetParam().c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fd);
    auto status = wait_or_kill(pid, 10s);
    ASSERT_TRUE(status.has_value()) << GetParam() << " < " << input << " still ran after 10 s";
    EXPECT_TRUE(exited_with(status, 0)) << input << " status " << *status;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, NoKeyboard, ::testing::ValuesIn(display_programs()),
                         case_name);

// A terminal slower than the pace (a 9600-baud line, read here at 960
// bytes a second): a key ends the program within a frame (within a
// generous two seconds here, against four to seven before), and when the
// program has filled the terminal's queue, what was still queued is
// dropped, so that the prompt follows at once: what comes after the key is
// a little of the drawing and the hand-back, not the twelve to twenty-two
// kilobytes the queue held. bounce sends less than the queue holds over
// these seconds, so on a pseudo-terminal nothing tells it is slow.
struct SlowCase : NamedCase {
  bool fills_queue;
};

class SlowTerminal : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowTerminal, KeyEndsTheProgramAtOnce) {
  constexpr int kBytesPerSecond = 960;
  PtySession session(bin_dir() + "/" + GetParam().name);
  session.read_slowly(kBytesPerSecond, 5s);
  ASSERT_TRUE(drawing(session.output()));
  std::size_t at_key = session.output().size();
  session.type("q");
  auto started = std::chrono::steady_clock::now();
  auto status = session.wait_reading_slowly(kBytesPerSecond, 20s);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 0));
  EXPECT_LT(took, 5s);
  session.read_until([](const std::string& out) { return out.ends_with(kHostCleanScreen); });
  EXPECT_TRUE(
      session.output().ends_with(std::string(kHostHandBack) + std::string(kHostCleanScreen)));
  if (GetParam().fills_queue) {
    EXPECT_LT(session.output().size() - at_key, 8192u);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, SlowTerminal,
                         ::testing::Values(SlowCase{"spiral", true}, SlowCase{"scatter", true},
                                           SlowCase{"duel", true}, SlowCase{"bounce", false}),
                         case_name);

// A key typed during duel's three-second call ends it at once: no
// whole-second wait and no pacing sleep holds it up while the key waits.
// On the smallest screen the figures meet at once.
TEST(KeyDuringWaits, DuelEndsAtOnceAfterAKeyDuringItsCall) {
  auto programs = display_programs();
  if (std::find(programs.begin(), programs.end(), "duel") == programs.end()) {
    GTEST_SKIP() << "no duel in this tree";
  }
  PtySession session(bin_dir() + "/duel", {.environment = {"KV_PACE=0", "KV_ENCODING=utf-8"},
                                           .rows = 2,
                                           .columns = 4});
  ASSERT_TRUE(session.read_until([&](const std::string& out) { return has(out, kCallUtf8); }, 120s))
      << "no meeting";
  session.type("q");
  auto status = session.wait(2s);
  ASSERT_TRUE(status.has_value()) << "the call held the key up";
  EXPECT_TRUE(exited_with(status, 0));
}

}  // namespace
}  // namespace kv::testing
