// The signal wake-up of the host's waits, each case in a child process
// without a terminal, so that its handlers and modes stay its own.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "toolkit/terminal/terminal_state.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

// Runs `body` in a child with standard input and output on /dev/null;
// true when it returned true.
bool in_child(bool (*body)()) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    enter_terminal_state(false);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A signal that came after the caller last looked at the recorded signals,
// but before it began to wait, ends the wait at once rather than after its
// five seconds.
TEST(SignalWake, SignalJustBeforeAWaitEndsIt) {
  EXPECT_TRUE(in_child([] {
    raise(SIGWINCH);
    auto start = std::chrono::steady_clock::now();
    WakeResult woken = wait_until_woken(-1, 5'000'000'000);
    return woken.signal && resize_signalled() && std::chrono::steady_clock::now() - start < 2s;
  }));
}

// More signals than the wake-up pipe holds never block a handler, and the
// next wait still ends at once.
TEST(SignalWake, ManySignalsNeverBlockTheHandler) {
  EXPECT_TRUE(in_child([] {
    for (int i = 0; i < 70'000; ++i) raise(SIGWINCH);
    bool first = wait_until_woken(-1, 5'000'000'000).signal;
    raise(SIGWINCH);
    return first && wait_until_woken(-1, 5'000'000'000).signal;
  }));
}

// The walk of the processes finds a child in a group of its own, read
// right although its name holds the characters that end a name field, and
// stops as soon as the visit asks.
TEST(ProcessList, FindsAChildWhateverItsNameAndStopsWhenAsked) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    prctl(PR_SET_NAME, "a) Z 1 (b");
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ProcessStat found;
  bool seen = false;
  EXPECT_TRUE(for_each_process([&](pid_t pid, const ProcessStat& stat) {
    if (pid == child) {
      found = stat;
      seen = true;
    }
    return !seen;
  }));
  EXPECT_TRUE(seen);
  EXPECT_NE(found.state, 'Z');
  EXPECT_EQ(found.parent, getpid());
  EXPECT_EQ(found.group, child);
  EXPECT_EQ(found.session, getsid(0));
  int visits = 0;
  EXPECT_TRUE(for_each_process([&](pid_t, const ProcessStat&) { return ++visits < 1; }));
  EXPECT_EQ(visits, 1);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace kv
