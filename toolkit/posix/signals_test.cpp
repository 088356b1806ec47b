// The signal wake-up of the host's waits, each case in a child process
// without a terminal, so that its handlers and modes stay its own.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "toolkit/posix/signals.h"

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
    install_signal_handlers(nullptr);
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
    return woken.signal && resize_signalled() && std::chrono::steady_clock::now() - start < 4s;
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

}  // namespace
}  // namespace kv
