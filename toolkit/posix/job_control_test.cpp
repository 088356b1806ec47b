// Where a terminal's foreground is, asked of a terminal of the test's own
// in a child that leads a session of its own.
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "toolkit/posix/job_control.h"

namespace kv {
namespace {

// A new pseudo-terminal's other side, opened as `flags` say; -1 when none.
int open_pty_side(int& master, int flags) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const char* name = ptsname(master);
  return name != nullptr ? open(name, O_RDWR | flags) : -1;
}

// In a new session: 0 when every answer is right, else the number of the
// first that is not.
int foreground_answers() {
  if (setsid() < 0) return 100;
  int master = -1;
  int controlling = open_pty_side(master, 0);  // the session's controlling terminal now
  int other_master = -1;
  int other = open_pty_side(other_master, O_NOCTTY);
  int pipe_ends[2];
  if (controlling < 0 || other < 0 || pipe(pipe_ends) != 0) return 101;
  struct Case {
    int fd;
    Foreground expected;
  };
  const Case kCases[] = {
      {-1, Foreground::no_terminal},
      {pipe_ends[0], Foreground::no_terminal},
      {other, Foreground::no_terminal},  // a terminal, but not this session's
      {controlling, Foreground::ours},
  };
  int number = 1;
  for (const Case& c : kCases) {
    if (foreground(c.fd) != c.expected) return number;
    ++number;
  }
  pid_t member = fork();
  if (member == 0) {
    setpgid(0, 0);
    pause();
    _exit(0);
  }
  setpgid(member, member);
  bool moved = tcsetpgrp(controlling, member) == 0;
  Foreground elsewhere = foreground(controlling);
  kill(member, SIGKILL);
  waitpid(member, nullptr, 0);
  if (!moved) return 102;
  return elsewhere == Foreground::another_group ? 0 : number;
}

TEST(Foreground, EachAnswerFromTheTerminalItAsks) {
  pid_t pid = fork();
  if (pid == 0) _exit(foreground_answers());
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the first wrong answer, or a failed setup (100 and above)";
}

}  // namespace
}  // namespace kv
