// The walk of the processes of the system.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "toolkit/processes/processes.h"

namespace kv {
namespace {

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
