// The table file on POSIX: read twice, refused when it is no regular file.
#include "launcher/posix_fixture.h"

namespace kv::launcher {
namespace {

using namespace posix_testing;

TEST_F(PosixSystemTest, TableReadTwiceMissingOrUnreadable) {
  PosixSystem system(terminal_);
  const std::string table = dir_ + "/KV_SHUT.TBL";
  EXPECT_FALSE(system.table.open_table(table.c_str()));
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // it is opened below.
  std::ofstream(table, std::ios::binary) << "spiral\r\nduel\n";
  ASSERT_TRUE(system.table.open_table(table.c_str()));
  TextReader reader;
  char line_buffer[kLineBufferBytes];
  std::uint64_t count = 0;
  ASSERT_EQ(count_and_check(reader, system.table, line_buffer, count), TableOutcome::run);
  EXPECT_EQ(count, 2u);
  int length = 0;
  ASSERT_EQ(fetch_piece(reader, system.table, 2, line_buffer, length), TableOutcome::run);
  EXPECT_EQ(std::string(line_buffer), "duel\n");
  system.table.close_table();

  // A link to a regular file is a table; a directory or a device is not.
  const std::string link = dir_ + "/link";
  std::filesystem::create_symlink(table, link);
  // Both open() and the fstat() on its descriptor see the link's target, so S_ISREG holds.
  ASSERT_TRUE(system.table.open_table(link.c_str()));
  TextReader through_link;
  EXPECT_EQ(count_and_check(through_link, system.table, line_buffer, count), TableOutcome::run);
  std::filesystem::create_directory(dir_ + "/sub");
  std::filesystem::create_symlink("/dev/null", dir_ + "/device");
  // A directory can be opened read-only, so it is the file type check, not open(), that refuses
  // it.
  for (const std::string& not_a_file : {dir_ + "/sub", dir_ + "/device", std::string("/dev/zero")}) {
    EXPECT_FALSE(system.table.open_table(not_a_file.c_str())) << not_a_file;
    EXPECT_STREQ(system.table.problem(), "not a regular file") << not_a_file;
  }
}

TEST_F(PosixSystemTest, FifoIsRefusedWithoutWaiting) {
  const std::string fifo = dir_ + "/KV_SHUT.TBL";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PosixSystem system(terminal_);
  std::atomic<bool> done{false};
  // A plain bool is enough, as it is read only after join().
  bool opened = true;
  std::thread opener([&] {
    opened = system.table.open_table(fifo.c_str());
    done = true;
  });
  // Waits at most 500 x 10 ms, about 5 seconds.
  for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  bool blocked = !done;
  int writer = -1;
  // A writer releases an open() stuck waiting for one; without it join() would hang. O_NONBLOCK
  // keeps this call from waiting in turn.
  if (blocked) writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  opener.join();
  if (writer >= 0) close(writer);
  EXPECT_FALSE(blocked) << "open waited for a writer";
  EXPECT_FALSE(opened);
  EXPECT_STREQ(system.table.problem(), "not a regular file");
}

}  // namespace
}  // namespace kv::launcher
