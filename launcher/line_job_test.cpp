// A line's job waited for with a deadline.
#include "launcher/posix_fixture.h"

namespace kv::launcher {
namespace {

using namespace posix_testing;

// A job waited for with a deadline: the wait gives up once the deadline
// has passed, not before, with the job still running (a deadline already
// past finds it so at once), and a signal sent to the job then ends it.
TEST_F(PosixSystemTest, JobWaitedForWithADeadlineEndsBySignal) {
  const std::string out = dir_ + "/out";
  LineJob job(TerminalSession::the());
  ASSERT_EQ(job.start("/bin/sh", ("sleep 5; touch " + out).c_str()), 0);
  const std::int64_t deadline = monotonic_ns() + 200'000'000;
  EXPECT_FALSE(job.wait(deadline));
  EXPECT_GE(monotonic_ns(), deadline) << "the wait gave up before its deadline";
  EXPECT_FALSE(job.wait(monotonic_ns())) << "the job did not run on";
  job.send(SIGTERM);
  EXPECT_TRUE(job.wait(monotonic_ns() + 4'000'000'000));
  EXPECT_EQ(job.ending_signal(), 0) << "nothing came from outside";
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace kv::launcher
