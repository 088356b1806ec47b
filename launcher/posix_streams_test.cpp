// Standard output and error on POSIX: a write that cannot go out is a failure.
#include "launcher/posix_fixture.h"

namespace kv::launcher {
namespace {

using namespace posix_testing;

// A report that cannot be written says why: a full device, a closed one.
TEST_F(PosixSystemTest, WriteThatCannotGoOutIsAFailure) {
  PosixSystem system(terminal_);
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  dup2(full, STDOUT_FILENO);
  close(full);
  bool written_to_full = system.streams.write_output("x\n", 2);
  std::string why_full = system.streams.problem();
  close(STDOUT_FILENO);
  bool written_to_closed = system.streams.write_output("x\n", 2);
  std::string why_closed = system.streams.problem();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_FALSE(written_to_full);
  EXPECT_EQ(why_full, std::strerror(ENOSPC));
  EXPECT_FALSE(written_to_closed);
  EXPECT_EQ(why_closed, std::strerror(EBADF));
}

}  // namespace
}  // namespace kv::launcher
