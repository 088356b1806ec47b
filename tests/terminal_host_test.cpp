// The terminal host on a real pseudo-terminal, driven by the probe program.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness/cases.h"
#include "harness/pty_session.h"
#include "harness/screen_model.h"
#include "harness/text.h"

namespace kv::testing {
namespace {

using namespace std::chrono_literals;

std::string probe() { return bin_dir() + "/kv_probe"; }

bool drew(const std::string& out) { return has(out, "x"); }

// Waits until the process is stopped ('T'), reading its output meanwhile.
bool stopped(PtySession& session, pid_t pid) {
  return session.read_until_state([pid] { return process_state(pid) == 'T'; }, 5s);
}

TEST(TerminalHost, KeyTypedBeforeStartIsSeenByTheFirstPoll) {
  PtySession session(probe(), {.environment = {"KV_PACE=0"}, .typed_ahead = "k"});
  auto status = session.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 0));
  EXPECT_FALSE(has(session.output(), "x")) << "drew before its first poll";
}

struct KeyCase : NamedCase {
  std::string typed;
  std::string left_over;
  std::string later = "";  // typed once the program has read the rest, as over a slow line
};

class OneKeyConsumed : public ::testing::TestWithParam<KeyCase> {};

TEST_P(OneKeyConsumed, RestStaysForTheShell) {
  PtySession session(probe(), {.environment = {"KV_PACE=0"}});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "x"); }));
  session.type(GetParam().typed);
  if (!GetParam().later.empty()) {
    ASSERT_TRUE(session.input_read()) << "the first part not read";
    session.type(GetParam().later);
  }
  auto status = session.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 0));
  EXPECT_EQ(session.unread_input(), GetParam().left_over);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OneKeyConsumed,
    ::testing::Values(KeyCase{"TwoLetters", "ab", "b"}, KeyCase{"ArrowKey", "\x1b[Az", "z"},
                      KeyCase{"FunctionKey", "\x1bOPq", "q"},
                      KeyCase{"XtermFunctionKey", "\x1b[15~q", "q"},
                      KeyCase{"ConsoleFunctionKey", "\x1b[[Aq", "q"},
                      KeyCase{"ConsoleFunctionKeyF5", "\x1b[[E\x1b[[A", "\x1b[[A"},
                      KeyCase{"ConsoleFunctionKeySplit", "\x1b[", "q", "[Bq"},
                      KeyCase{"AltLetter", "\x1bxq", "q"},
                      KeyCase{"PasteStart", "\x1b[200~ab\x1b[201~", "ab\x1b[201~"},
                      KeyCase{"ModifiedArrow", "\x1b[1;5C\x1b[D", "\x1b[D"},
                      KeyCase{"CtrlC", "\x03" "c", "c"},
                      KeyCase{"Utf8Character", "\xC3\xA9!", "!"},
                      KeyCase{"ArrowKeySplit", "\x1b", "z", "[Az"},
                      KeyCase{"Utf8CharacterSplit", "\xC3", "!", "\xA9!"},
                      KeyCase{"FourByteCharacter", "\xF0\x9F\x98\x80q", "q"},
                      // A lead byte that no continuation byte follows (an
                      // 8-bit meta key, a Latin-1 terminal) is the key alone.
                      KeyCase{"LeadByteThenLetters", "\xE2ls", "ls"},
                      KeyCase{"LeadByteThenLettersLater", "\xE2", "ls", "ls"},
                      KeyCase{"LeadByteThenEscape", "\xC3\x1b[A", "\x1b[A"},
                      KeyCase{"CharacterCutShort", "\xE2\x82z", "z"},
                      KeyCase{"OverlongSecondByte", "\xE0\x80z", "\x80z"},
                      KeyCase{"LoneEscape", "\x1b", ""}),
    case_name);

struct EndCase : NamedCase {
  int signal;  // 0: ended by a key
};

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
  // A signal may come after the key has already ended the program.
  EXPECT_TRUE(exited_with(status, 0) ||
              (GetParam().signal != 0 && ended_by(status, GetParam().signal)))
      << *status;
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  const std::string& out = session.output();
  // A key, or a signal but a hang-up, also leaves a clean screen.
  const std::string last =
      std::string(kHostHandBack) +
      (exited_with(status, 0) || GetParam().signal != SIGHUP ? std::string(kHostCleanScreen) : "");
  EXPECT_TRUE(out.ends_with(last))
      << "not handed back last: " << ::testing::PrintToString(out) << " status " << *status
      << " errors " << session.errors();
  EXPECT_LT(out.find(kHostStart), out.find("x")) << "cursor shown while drawing";
  EXPECT_TRUE(has(session.unread_input(), "b"));
}

INSTANTIATE_TEST_SUITE_P(Ends, ModesRestored,
                         ::testing::Values(EndCase{"Key", 0}, EndCase{"Term", SIGTERM},
                                           EndCase{"Hangup", SIGHUP}, EndCase{"Interrupt", SIGINT},
                                           EndCase{"Quit", SIGQUIT}),
                         case_name);

struct FramingCase : NamedCase {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::string_view start;  // before the program's first byte
  bool clean_screen;       // the key leaves a clean screen, not the last frame
  int rows = 24;           // the terminal's
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

// What the host sends around the program's own bytes, and what a terminal
// shows for it: attributes the shell left in force (reverse video on blue)
// carry into none of the drawing, which is on black unless the terminal's
// own background is asked for; a key leaves either a clean screen with the
// cursor home, in the terminal's own colours, or the last frame with the
// cursor at the start of the terminal's last row, for the prompt.
TEST_P(Framing, StartAndEndAroundTheProgramsBytes) {
  const FramingCase& c = GetParam();
  std::vector<std::string> environment = c.environment;
  environment.push_back("KV_PACE=0");
  PtySession session(probe(), {.arguments = c.arguments, .environment = environment, .rows = c.rows});
  ASSERT_TRUE(session.read_until(drew));
  session.type("q");
  auto status = session.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 0));
  const std::string& out = session.output();
  EXPECT_TRUE(out.starts_with(c.start)) << ::testing::PrintToString(out.substr(0, 32));
  const std::string last =
      std::string(kHostHandBack) +
      (c.clean_screen ? std::string(kHostCleanScreen) : host_keep_screen_end(c.rows));
  EXPECT_TRUE(out.ends_with(last)) << ::testing::PrintToString(out.substr(out.size() - 32));
  EXPECT_TRUE(session.errors().empty()) << session.errors();

  ScreenModel screen(c.rows, 80);
  screen.feed_utf8("\x1b[7;44m");
  const std::size_t before_end = out.size() - last.size();
  screen.feed_utf8(std::string_view(out).substr(0, before_end));
  Cell drawn = screen.cell(12, 1);
  EXPECT_EQ(drawn.text, "x");
  EXPECT_FALSE(drawn.reverse);
  EXPECT_EQ(drawn.background, c.start == kHostStart ? 0 : -1);
  screen.feed_utf8(std::string_view(out).substr(before_end));
  EXPECT_EQ(screen.cell(12, 1).text, c.clean_screen ? "" : "x");
  EXPECT_EQ(screen.cursor_row(), c.clean_screen ? 1 : c.rows);
  EXPECT_EQ(screen.cursor_column(), 1);
  if (c.clean_screen) {
    EXPECT_EQ(screen.cell(24, 80).background, -1);
    EXPECT_FALSE(screen.cell(24, 80).reverse);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Framing,
    ::testing::Values(
        FramingCase{"Default", {}, {}, kHostStart, true},
        FramingCase{"KeepScreen", {"--keep-screen"}, {}, kHostStart, false},
        FramingCase{"KeepScreenFromTheEnvironment", {}, {"KV_KEEP_SCREEN=1"}, kHostStart, false},
        FramingCase{"KeepScreenOnATallerTerminal",
                    {"--keep-screen", "--size=80x24"},
                    {},
                    kHostStart,
                    false,
                    30},
        FramingCase{
            "TerminalBackground", {"--background=terminal"}, {}, kHostStartOwnBackground, true},
        FramingCase{"TerminalBackgroundFromTheEnvironment",
                    {},
                    {"KV_BACKGROUND=terminal"},
                    kHostStartOwnBackground,
                    true},
        FramingCase{"OptionsWinOverTheEnvironment",
                    {"--background=black"},
                    {"KV_BACKGROUND=terminal", "KV_KEEP_SCREEN=0"},
                    kHostStart,
                    true}),
    case_name);

// Every signal whose default action ends a process ends the program by
// that signal, with the terminal handed back and typed keys left unread;
// one sent in an orderly way leaves the clean screen a key leaves, while a
// fault's signal (sent from outside here) leaves the drawing. The program
// is held stopped while the keys and the signal arrive, so it cannot take
// a key as its way out.
struct SignalCase : EndCase {
  bool clean_screen = true;
};

class EndedBySignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndedBySignal, HandsTheTerminalBackFirst) {
  PtySession session(probe());
  ASSERT_TRUE(session.read_until(drew));
  kill(session.pid(), SIGSTOP);
  ASSERT_TRUE(stopped(session, session.pid()));
  session.type("ab");
  ASSERT_TRUE(session.input_queued(2));
  int signal = GetParam().signal;
  session.send_signal(signal);
  kill(session.pid(), SIGCONT);
  auto status = session.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(ended_by(status, signal)) << "status " << *status;
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  const std::string last =
      std::string(kHostHandBack) + (GetParam().clean_screen ? std::string(kHostCleanScreen) : "");
  EXPECT_TRUE(session.output().ends_with(last)) << ::testing::PrintToString(session.output());
  EXPECT_EQ(session.unread_input(), "ab");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndedBySignal,
    ::testing::Values(SignalCase{{"User1", SIGUSR1}}, SignalCase{{"User2", SIGUSR2}},
                      SignalCase{{"Alarm", SIGALRM}}, SignalCase{{"VirtualAlarm", SIGVTALRM}},
                      SignalCase{{"Profile", SIGPROF}}, SignalCase{{"CpuLimit", SIGXCPU}},
                      SignalCase{{"FileSizeLimit", SIGXFSZ}}, SignalCase{{"Io", SIGIO}},
                      SignalCase{{"Power", SIGPWR}}, SignalCase{{"StackFault", SIGSTKFLT}},
                      SignalCase{{"PipeFromOutside", SIGPIPE}}, SignalCase{{"Term", SIGTERM}},
                      SignalCase{{"Quit", SIGQUIT}}, SignalCase{{"Interrupt", SIGINT}},
                      SignalCase{{"RealTimeFirst", SIGRTMIN}}, SignalCase{{"RealTimeLast", SIGRTMAX}},
                      SignalCase{{"Abort", SIGABRT}, false}, SignalCase{{"Illegal", SIGILL}, false},
                      SignalCase{{"Trap", SIGTRAP}, false},
                      SignalCase{{"BadSystemCall", SIGSYS}, false}),
    case_name);

// A fault's signal sent by another process (kill -ABRT) ends the program
// in its handler, at once: the hand-back is the last thing written. Here
// the program sends it to itself as another process would, with output
// gathered, so that going on in its loop instead would write that output
// (a colour, a cursor move) after the hand-back, over the prompt.
TEST(TerminalHost, FaultSignalSentByKillEndsItAtTheHandBack) {
  for (int signal : {SIGABRT, SIGILL, SIGTRAP, SIGSYS}) {
    SCOPED_TRACE(strsignal(signal));
    PtySession session(probe(), {.arguments = {"kill", std::to_string(signal)},
                                 .environment = {"KV_PACE=0"}});
    auto status = session.wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(ended_by(status, signal)) << "status " << *status;
    EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
    const std::string& out = session.output();
    std::size_t hand_back = out.find(kHostHandBack);
    ASSERT_NE(hand_back, std::string::npos) << ::testing::PrintToString(out);
    EXPECT_TRUE(has(out.substr(0, hand_back), "x")) << ::testing::PrintToString(out);
    EXPECT_EQ(out.substr(hand_back), kHostHandBack) << "written after the hand-back";
  }
}

// A real fault hands the terminal back before the program dies (by the
// signal, or through a sanitizer's report in a sanitized build).
TEST(TerminalHost, FaultHandsTheTerminalBack) {
  PtySession session(probe(), {.arguments = {"fault"}, .environment = {"KV_PACE=0"}});
  auto status = session.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE((WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV) ||
              (WIFEXITED(*status) && WEXITSTATUS(*status) != 0))
      << "status " << *status;
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  EXPECT_TRUE(has(session.output(), std::string("x") + std::string(kHostHandBack)))
      << ::testing::PrintToString(session.output());
}

// However small the pace, a key is seen within a frame (within a generous
// five seconds here, against a minute before); the largest pace sleeps
// longest.
struct PaceCase : NamedCase {
  std::string pace;
};

class AnyPace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(AnyPace, KeyEndsTheProgramAtOnce) {
  PtySession session(probe(), {.environment = {"KV_PACE=" + GetParam().pace}});
  ASSERT_TRUE(session.read_until(drew));
  session.type("q");
  auto status = session.wait(5s);
  ASSERT_TRUE(status.has_value()) << "the key went unseen";
  EXPECT_TRUE(exited_with(status, 0));
  EXPECT_TRUE(session.errors().empty()) << session.errors();
}

INSTANTIATE_TEST_SUITE_P(Paces, AnyPace,
                         ::testing::Values(PaceCase{"Millionth", "0.000001"},
                                           PaceCase{"TenToMinus300", "0." + std::string(299, '0') + "1"},
                                           PaceCase{"Slowest", "1000"}),
                         case_name);

// A key typed during a whole-second wait ends the wait at once, and the
// next key poll sees it (within a generous five seconds; it went unseen
// for many waits before).
TEST(TerminalHost, KeyEndsAWholeSecondWaitAtOnce) {
  PtySession session(probe(), {.arguments = {"seconds"}});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "ss"); }, 5s));
  session.type("q");
  auto status = session.wait(5s);
  ASSERT_TRUE(status.has_value()) << "the wait held the key up";
  EXPECT_TRUE(exited_with(status, 0));
}

// Starts the probe in `mode` with pipes for its standard input and output:
// `input[1]` writes to it and `output[0]` reads what it writes. Returns its
// pid, or -1 when the pipes or the fork fail.
pid_t start_on_pipes(const char* mode, int input[2], int output[2]) {
  if (pipe(input) != 0) return -1;
  if (pipe(output) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], 0);
    dup2(output[1], 1);
    for (int fd : {input[0], input[1], output[0], output[1]}) close(fd);
    execl(probe().c_str(), "kv_probe", mode, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  return pid;
}

// Standard input a pipe: its end, during whole-second waits, ends the
// program at the next poll.
TEST(TerminalHost, EndOfAPipeDuringWholeSecondWaitsEndsTheProgram) {
  int input[2];
  int output[2];
  pid_t pid = start_on_pipes("seconds", input, output);
  ASSERT_GT(pid, 0);
  // In the waits: the second "s" written, and asleep in the wait after it.
  std::string out;
  char buffer[256];
  while (count_of(out, "s") < 2) {
    ssize_t n = read(output[0], buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ASSERT_GE(count_of(out, "s"), 2u) << ::testing::PrintToString(out);
  for (int i = 0; i < 2000 && process_state(pid) != 'S'; ++i) usleep(5'000);
  close(input[1]);
  auto status = wait_or_kill(pid, 10s);
  close(output[0]);
  ASSERT_TRUE(status.has_value()) << "still running 10 s after its input ended";
  EXPECT_TRUE(exited_with(status, 0));
}

// Started in the background, the program stops as a full-screen program
// does, drawing nothing and changing no mode; after `fg` it starts.
TEST(TerminalHost, StartedInTheBackgroundWaitsForTheForeground) {
  PtySession session(probe(), {.as_job = true, .in_background = true});
  ASSERT_TRUE(stopped(session, session.program_pid())) << "did not stop in the background";
  session.read_for(200ms);  // nothing may come while it waits
  EXPECT_EQ(session.output(), "");
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  session.foreground();
  ASSERT_TRUE(session.read_until(drew)) << "did not start in the foreground";
  EXPECT_FALSE(same_modes(session.modes_before(), session.modes_now()));
  EXPECT_TRUE(has(session.output(), kHostStart));
  session.type("q");
  auto status = session.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 0));
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
}

// Moved to the background while it runs, a signal still ends it: the
// restore leaves the modes (they are the foreground job's) and never stops
// on SIGTTOU.
TEST(TerminalHost, SignalInTheBackgroundEndsTheProgram) {
  PtySession session(probe(), {.as_job = true});
  ASSERT_TRUE(session.read_until(drew));
  session.background();
  ASSERT_TRUE(session.read_until_state(
      [&] { return session.foreground_group() != session.program_pid(); }))
      << "the shell did not take the terminal back";
  session.send_signal(SIGTERM);
  auto status = session.wait(5s);
  ASSERT_TRUE(status.has_value()) << "state " << process_state(session.program_pid());
  EXPECT_TRUE(ended_by(status, SIGTERM)) << "status " << *status;
  EXPECT_TRUE(session.output().ends_with(kHostHandBack));
}

// A terminal that no longer reads: the first signal ends the program, its
// output that cannot go out dropped and the modes restored.
TEST(TerminalHost, StalledTerminalEndsAtTheFirstSignal) {
  PtySession session(probe(), {.environment = {"KV_PACE=0"}});
  ASSERT_TRUE(session.read_until(drew));
  // Unread, the terminal fills and the program, which never sleeps at this
  // pace, blocks waiting to write.
  for (int i = 0; i < 2000 && process_state(session.pid()) != 'S'; ++i) usleep(5'000);
  ASSERT_EQ(process_state(session.pid()), 'S') << "never blocked";
  session.send_signal(SIGTERM);
  auto status = session.wait_unread(10s);
  ASSERT_TRUE(status.has_value()) << "one signal did not end it";
  EXPECT_TRUE(ended_by(status, SIGTERM)) << "status " << *status;
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
}

// The launcher's role: a message, then a blocking key wait that a signal
// ends; the cursor and the attributes are left alone.
TEST(TerminalHost, SignalEndsTheMessageKeyWait) {
  PtySession session(probe(), {.arguments = {"message"}});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "press a key"); }));
  ASSERT_TRUE(session.read_until_state([&] { return process_state(session.pid()) == 'S'; }))
      << "not waiting for the key";
  session.send_signal(SIGTERM);
  auto status = session.wait(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(ended_by(status, SIGTERM)) << "status " << *status;
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  EXPECT_FALSE(has(session.output(), "\x1b[?25")) << ::testing::PrintToString(session.output());
  EXPECT_FALSE(has(session.output(), "\x1b[0m"));
}

// A resize during a pacing sleep is seen within a frame (within a generous
// five seconds here) and the program starts over at the new size.
TEST(TerminalHost, ResizeDuringASleepIsSeenAtOnce) {
  PtySession session(probe(), {.arguments = {"sizes"}});
  ASSERT_TRUE(session.read_until([](const std::string& out) { 
    std::size_t at = out.find("[24x80]");
    return at != std::string::npos && out.find('x', at) != std::string::npos;
  }));
  session.resize(30, 100);
  EXPECT_TRUE(session.read_until([](const std::string& out) { return has(out, "[30x100]"); }));
  session.type("q");
  ASSERT_TRUE(session.wait().has_value());
}

// The host's poll tells what is waiting: a resize as a resize, whose size
// is then taken, and a key as a key, each seen once.
TEST(TerminalHost, PollTellsAResizeFromAKey) {
  PtySession session(probe(), {.arguments = {"events"}});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "{ready}"); }));
  session.resize(30, 100);
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "}{resize"); }, 5s));
  session.type("k");
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "{key}"); }, 5s));
  session.type("q");
  ASSERT_TRUE(exited_with(session.wait(), 0));
  const std::string out = without_host_framing(session.output());
  EXPECT_EQ(out.substr(out.find('{')), "{ready}{resize 30x100}{key}{key}")
      << ::testing::PrintToString(out);
}

// Standard input a pipe whose writer goes: the poll tells the end of
// input, not a key.
TEST(TerminalHost, PollTellsTheEndOfInput) {
  int input[2];
  int output[2];
  pid_t pid = start_on_pipes("events", input, output);
  ASSERT_GT(pid, 0);
  std::string out;
  char buffer[256];
  while (!has(out, "{ready}")) {
    ssize_t n = read(output[0], buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(input[1]);
  auto status = wait_or_kill(pid, 10s);
  for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(output[0]);
  EXPECT_TRUE(exited_with(status, 0));
  EXPECT_TRUE(has(out, "{ready}{input closed}")) << ::testing::PrintToString(out.substr(0, 200));
}

double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waiting for an event (a screen too small to draw on) blocks: over two
// seconds the program uses next to no processor time (a spinning wait
// would use all of it).
TEST(TerminalHost, WaitingForAnEventDoesNotSpin) {
  double before = children_cpu_seconds();
  {
    PtySession session(probe(), {.arguments = {"idle"}});
    ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "]"); }));
    session.read_for(2s);  // the span measured: the program only waits in it
    session.type("q");
    ASSERT_TRUE(session.wait().has_value());
  }
  EXPECT_LT(children_cpu_seconds() - before, 0.5);
}

struct ResizeCase : NamedCase {
  std::vector<std::string> environment;
  std::string last;  // the size the program ends at
};

class QuickResizes : public ::testing::TestWithParam<ResizeCase> {};

// Resizes in quick succession while the program waits for an event end in
// the last size; a size the user asked for stays whatever the terminal does.
TEST_P(QuickResizes, EndInTheLastSize) {
  PtySession session(probe(), {.arguments = {"idle"}, .environment = GetParam().environment});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "]"); }));
  const int sizes[][2] = {{30, 100}, {40, 120}, {10, 20}, {50, 150}, {33, 99}};
  for (const auto& size : sizes) session.resize(size[0], size[1]);
  std::string last = "[" + GetParam().last + "]";
  session.read_until([&](const std::string& out) { return out.ends_with(last); });
  session.read_for(200ms);  // no other size may follow
  EXPECT_TRUE(session.output().ends_with(last)) << ::testing::PrintToString(session.output());
  session.type("q");
  auto status = session.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_with(status, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, QuickResizes,
    ::testing::Values(ResizeCase{"FollowsTheTerminal", {}, "33x99"},
                      ResizeCase{"AskedForSizeStays", {"KV_SIZE=80x24"}, "24x80"}),
    case_name);

// A SIGWINCH that leaves the size as it was (tmux sends one when a client
// attaches) is no resize: nothing starts over.
TEST(TerminalHost, SignalWithoutANewSizeIsNoResize) {
  PtySession session(probe(), {.arguments = {"idle"}});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "]"); }));
  session.resize(24, 80);
  session.send_signal(SIGWINCH);
  session.read_for(300ms);  // nothing may start over meanwhile
  session.resize(30, 100);
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "[30x100]"); }));
  const std::string& out = session.output();
  EXPECT_EQ(out.find("[24x80]"), out.rfind("[24x80]")) << ::testing::PrintToString(out);
  session.type("q");
  ASSERT_TRUE(session.wait().has_value());
}

// A stop from outside (SIGSTOP aside, which cannot be caught) hands the
// terminal back first; continued, the program sets its modes again.
class StoppedFromOutside : public ::testing::TestWithParam<EndCase> {};

TEST_P(StoppedFromOutside, RestoresModesAndContinueSetsThemAgain) {
  PtySession session(probe(), {.as_job = true});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "x"); }));
  termios running = session.modes_now();
  session.send_signal(GetParam().signal);
  EXPECT_TRUE(session.read_until_state(
      [&] { return same_modes(session.modes_before(), session.modes_now()); }));
  EXPECT_TRUE(session.read_until_state([&] { return process_state(session.program_pid()) == 'T'; }));
  session.drain();
  EXPECT_TRUE(session.output().ends_with(kHostHandBack)) << "stopped with the cursor hidden";
  std::size_t stopped_at = session.output().size();
  session.send_signal(SIGCONT);
  EXPECT_TRUE(session.read_until_state([&] { return same_modes(running, session.modes_now()); }));
  session.read_until(
      [&](const std::string& out) { return out.size() >= stopped_at + kHostStart.size(); });
  EXPECT_EQ(session.output().find(kHostStart, stopped_at), stopped_at)
      << "autowrap and the cursor not set again first";
  session.type("q");
  ASSERT_TRUE(session.wait().has_value());
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedFromOutside,
                         ::testing::Values(EndCase{"TerminalStop", SIGTSTP},
                                           EndCase{"TerminalInput", SIGTTIN},
                                           EndCase{"TerminalOutput", SIGTTOU}),
                         case_name);

// Continued after a stop, the program draws on in the colour it had set:
// the framing's attribute reset is followed by that colour before the next
// cell. A SIGCONT that follows no stop writes nothing at all.
TEST(TerminalHost, ContinueKeepsTheColourInForce) {
  PtySession session(probe(), {.arguments = {"colour"}, .as_job = true});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "c"); }));
  session.send_signal(SIGTSTP);
  ASSERT_TRUE(stopped(session, session.program_pid()));
  session.drain();
  std::size_t stopped_at = session.output().size();
  session.send_signal(SIGCONT);
  ASSERT_TRUE(session.read_until(
      [&](const std::string& out) { return out.find('c', stopped_at) != std::string::npos; }));
  const std::string& out = session.output();
  std::string before_cell = out.substr(stopped_at, out.find('c', stopped_at) - stopped_at);
  EXPECT_TRUE(before_cell.starts_with(kHostStart)) << ::testing::PrintToString(before_cell);
  EXPECT_TRUE(has(before_cell.substr(kHostStart.size()), "[36m"))
      << "drew on in the default colour: " << ::testing::PrintToString(before_cell);
  session.type("q");
  EXPECT_TRUE(exited_with(session.wait(), 0));
}

TEST(TerminalHost, ContinueWithoutAStopWritesNothing) {
  PtySession session(probe(), {.arguments = {"idle"}});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "]"); }));
  std::size_t idle_at = session.output().size();
  for (int i = 0; i < 3; ++i) session.send_signal(SIGCONT);
  session.resize(30, 100);  // its size, written after the continues were taken
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "[30x100]"); }));
  EXPECT_EQ(session.output().substr(idle_at), "[30x100]");
  session.type("q");
  EXPECT_TRUE(exited_with(session.wait(), 0));
}

// Resized while it was stopped (the shell had the terminal and its
// SIGWINCH), the program reads the size again on continuing and starts
// over at the new size.
TEST(TerminalHost, ResizeWhileStoppedIsSeenOnContinuing) {
  PtySession session(probe(), {.arguments = {"sizes"}, .as_job = true, .shell_takes_terminal = true});
  ASSERT_TRUE(session.read_until([](const std::string& out) {
    std::size_t at = out.find("[24x80]");
    return at != std::string::npos && out.find('x', at) != std::string::npos;
  }));
  session.send_signal(SIGTSTP);
  ASSERT_TRUE(stopped(session, session.program_pid()));
  ASSERT_TRUE(session.read_until_state(
      [&] { return session.foreground_group() != session.program_pid(); }))
      << "the shell did not take the terminal back";
  session.resize(30, 100);
  session.foreground();
  EXPECT_TRUE(session.read_until([](const std::string& out) { return has(out, "[30x100]"); }, 5s))
      << "went on at the old size";
  session.type("q");
  ASSERT_TRUE(session.wait().has_value());
}

// Started in the background by a shell without job control (`sh -c
// 'program &'` at a prompt), the program's group is orphaned once that
// shell has gone: nothing can give it the terminal, so it ends without
// drawing, whether its standard input is /dev/null (no keyboard) or the
// terminal, and with /proc hidden from it too (the terminal tells).
TEST(TerminalHost, OrphanedInTheBackgroundEndsWithoutDrawing) {
  char name[] = "/tmp/kv_orphan_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string dir = name;
  // An empty /proc in a mount namespace of the program's own (root only).
  const bool can_hide_proc = geteuid() == 0 && std::system("unshare -m true 2>/dev/null") == 0;
  struct Case {
    const char* input;
    bool proc_hidden;
  };
  for (const Case& c : {Case{"", false}, Case{" <&1", false}, Case{"", true}, Case{" <&1", true}}) {
    SCOPED_TRACE(std::string(c.input) + (c.proc_hidden ? ", /proc hidden" : ""));
    if (c.proc_hidden && !can_hide_proc) {
      std::printf("no mount namespace to hide /proc in: case left out\n");
      continue;
    }
    const std::string pid_file = dir + "/pid";
    unlink(pid_file.c_str());
    {
      std::FILE* script = std::fopen((dir + "/run.sh").c_str(), "w");
      ASSERT_NE(script, nullptr);
      // Without /proc the sanitizers' runtime warns on standard error.
      const std::string program =
          c.proc_hidden ? "unshare -m sh -c \"mount -t tmpfs none /proc && exec " + probe() +
                              c.input + " 2>/dev/null\""
                        : probe() + c.input;
      std::fprintf(script, "sh -c '(sleep 0.3; exec %s) & echo $! > %s'\nsleep 10\n",
                   program.c_str(), pid_file.c_str());
      std::fclose(script);
    }
    // bash with job control, its standard error the terminal as at a prompt.
    PtySession session("/bin/sh", {.arguments = {"-c", "exec /bin/bash -m " + dir + "/run.sh 2>&1"}});
    pid_t pid = -1;
    for (int i = 0; i < 300 && pid <= 0; ++i) {
      session.read_for(10ms);
      if (std::FILE* f = std::fopen(pid_file.c_str(), "r")) {
        if (std::fscanf(f, "%d", &pid) != 1) pid = -1;
        std::fclose(f);
      }
    }
    ASSERT_GT(pid, 0);
    bool gone = false;
    for (int i = 0; i < 300 && !gone; ++i) {
      char state = process_state(pid);
      gone = state == '?' || state == 'Z';
      if (!gone) session.read_for(10ms);
    }
    EXPECT_TRUE(gone) << "still waiting for the terminal, state " << process_state(pid);
    if (!gone) kill(pid, SIGKILL);
    EXPECT_FALSE(has(session.output(), "x")) << "drew in the background";
  }
  unlink((dir + "/run.sh").c_str());
  unlink((dir + "/pid").c_str());
  rmdir(dir.c_str());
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
  EXPECT_TRUE(errors.starts_with("kv_probe: ignoring KV_PACE=\"fast\"")) << errors;
  EXPECT_TRUE(has(errors, "KV_ENCODING=\"latin1\"")) << errors;
  EXPECT_EQ(errors.find("KV_PACE"), errors.rfind("KV_PACE"));
}

// With standard error on the terminal, the drawing covers a warning as
// soon as it is written: after the hand-back and the clean screen every
// warning is written again, once, whole and in its order, as first written
// (so with the newlines the restored modes give), whether a key or a signal
// ends the program. The two warnings differ in length, so that a store that
// keeps the second over the first shows.
TEST(TerminalHost, WarningsAreWrittenAgainAfterTheHandBack) {
  for (int signal : {0, SIGTERM}) {
    SCOPED_TRACE(signal);
    PtySession session("/bin/sh", {.arguments = {"-c", "exec " + probe() + " 2>&1"},
                                   .environment = {"KV_PACE=fast", "KV_SIZE=huge"}});
    ASSERT_TRUE(session.read_until([](const std::string& out) {
      std::size_t start = out.find(kHostStart);
      return start != std::string::npos && out.find('x', start) != std::string::npos;
    }));
    if (signal == 0) {
      session.type("q");
    } else {
      session.send_signal(signal);
    }
    ASSERT_TRUE(session.wait().has_value());
    const std::string& out = session.output();
    const std::string first = out.substr(0, out.find(kHostStart));
    ASSERT_TRUE(first.starts_with("kv_probe: ignoring KV_PACE=\"fast\"")) << first;
    ASSERT_TRUE(has(first, "\r\nkv_probe: ignoring KV_SIZE=\"huge\"")) << first;
    const std::string end = std::string(kHostHandBack) + std::string(kHostCleanScreen);
    std::size_t cleaned = out.rfind(end);
    ASSERT_NE(cleaned, std::string::npos) << ::testing::PrintToString(out);
    EXPECT_EQ(out.substr(cleaned + end.size()), first);
  }
}

}  // namespace
}  // namespace kv::testing
