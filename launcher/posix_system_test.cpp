// The POSIX system beneath the launcher: its own path, the table file and
// the command interpreter, run for real.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "launcher/line_job.h"
#include "launcher/posix_system.h"
#include "toolkit/posix/monotonic_clock.h"
#include "toolkit/processes/processes.h"
#include "tests/support/pty_session.h"

namespace kv::launcher {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A temporary directory, PATH and the signal state, all put back afterwards.
class PosixSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kv_system_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    const char* path = std::getenv("PATH");
    had_path_ = path != nullptr;
    if (had_path_) path_ = path;
    sigprocmask(SIG_SETMASK, nullptr, &mask_);
  }
  void TearDown() override {
    if (had_path_) setenv("PATH", path_.c_str(), 1);
    else unsetenv("PATH");
    sigprocmask(SIG_SETMASK, &mask_, nullptr);
    for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    std::filesystem::remove_all(dir_);
  }
  bool run(PosixSystem& system, const std::string& command, const std::string& directory) {
    return system.run_command(command.c_str(), directory.c_str(), directory.size(), 0).started;
  }

  std::string dir_;
  bool had_path_ = false;
  std::string path_;
  sigset_t mask_;
  MessageTerminal terminal_{TerminalSession::the(), TerminalSettings{0.0, Encoding::utf8}};
};

TEST_F(PosixSystemTest, OwnPathIsThisProgramAndNeverCutShort) {
  PosixSystem system(terminal_);
  char buffer[kOwnPathBytes];
  std::size_t length = system.own_path(buffer, sizeof buffer);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(buffer[0], '/');
  EXPECT_EQ(std::filesystem::path(buffer).filename(), "launcher_test");
  EXPECT_EQ(system.own_path(buffer, length), 0u) << "a path that does not fit is no path";
}

// Without the system's link (no /proc, or a path too long for it) the path
// comes from argv[0] when that names the file by a path; otherwise there
// is none, and never one in the current directory.
TEST_F(PosixSystemTest, OwnPathWithoutTheLinkComesFromItsNameOrNowhere) {
  std::filesystem::create_directory(dir_ + "/bin");
  std::ofstream(dir_ + "/bin/launcher") << "";
  std::filesystem::create_symlink(dir_ + "/bin/launcher", dir_ + "/link");
  const std::string here = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  const std::string real = std::filesystem::canonical(dir_ + "/bin/launcher");
  const std::string absolute = dir_ + "/bin/launcher";
  const std::string through_link = dir_ + "/link";
  const std::pair<const char*, std::string> named[] = {
      {absolute.c_str(), real},
      {"./bin/launcher", real},
      {"bin/../bin/launcher", real},
      {through_link.c_str(), real},
      {"launcher", ""},
      {"./bin/nothing", ""},
      {nullptr, ""},
  };
  for (const auto& [name, path] : named) {
    PosixSystem system(terminal_, {.program_name = name, .own_link = "/nonexistent/kv/exe"});
    char buffer[kOwnPathBytes];
    std::size_t length = system.own_path(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, length), path) << (name ? name : "(null)");
    if (path.empty()) {
      EXPECT_NE(std::string(system.problem()).find("/nonexistent/kv/exe"), std::string::npos)
          << system.problem();
    }
  }
  // A name that would act on the terminal is told escaped.
  PosixSystem titled(terminal_,
                     {.program_name = "./x\x1b]0;PWNED\a", .own_link = "/nonexistent/kv/exe"});
  char buffer[kOwnPathBytes];
  EXPECT_EQ(titled.own_path(buffer, sizeof buffer), 0u);
  EXPECT_NE(std::string(titled.problem()).find("; $'./x\\e]0;PWNED\\a': "), std::string::npos)
      << titled.problem();
  std::filesystem::current_path(here);
}

TEST_F(PosixSystemTest, TableReadTwiceMissingOrUnreadable) {
  PosixSystem system(terminal_);
  const std::string table = dir_ + "/KV_SHUT.TBL";
  EXPECT_FALSE(system.open_table(table.c_str()));
  std::ofstream(table, std::ios::binary) << "spiral\r\nduel\n";
  ASSERT_TRUE(system.open_table(table.c_str()));
  TextReader reader;
  char line_buffer[kLineBufferBytes];
  std::uint64_t count = 0;
  ASSERT_EQ(count_and_check(reader, system, line_buffer, count), TableOutcome::run);
  EXPECT_EQ(count, 2u);
  int length = 0;
  ASSERT_EQ(fetch_piece(reader, system, 2, line_buffer, length), TableOutcome::run);
  EXPECT_EQ(std::string(line_buffer), "duel\n");
  system.close_table();

  // A link to a regular file is a table; a directory or a device is not.
  const std::string link = dir_ + "/link";
  std::filesystem::create_symlink(table, link);
  ASSERT_TRUE(system.open_table(link.c_str()));
  TextReader through_link;
  EXPECT_EQ(count_and_check(through_link, system, line_buffer, count), TableOutcome::run);
  std::filesystem::create_directory(dir_ + "/sub");
  std::filesystem::create_symlink("/dev/null", dir_ + "/device");
  for (const std::string& not_a_file : {dir_ + "/sub", dir_ + "/device", std::string("/dev/zero")}) {
    EXPECT_FALSE(system.open_table(not_a_file.c_str())) << not_a_file;
    EXPECT_STREQ(system.problem(), "not a regular file") << not_a_file;
  }
}

// The tables the build writes beside its programs run.
TEST_F(PosixSystemTest, BuildsTableOnlyItsOwnerCanChange) {
  PosixSystem system(terminal_);
  const std::string table = kv::testing::bin_dir() + "/KV_SHUT.TBL";
  ASSERT_TRUE(system.open_table(table.c_str())) << table << ": " << system.problem();
  const char* doubt = system.others_can_change(table.c_str());
  EXPECT_EQ(doubt, nullptr) << doubt;
}

// Who besides its owner can change a table, on the real file system: a
// tree <case>/a/b/KV_SHUT.TBL made under umask 022 or Debian's 002 (with
// a private group, as root's own group is) in the sticky /tmp runs, and
// so does one in a sticky directory anyone can write. A write bit for
// others, or for a group other than the owner's private one, on the
// table or on a directory up to the root without the sticky bit, an owner
// other than the user or root, and a link that stands in such a
// directory or is owned so, each keep it from running. Giving a fixture
// to another user (nobody, 65534) takes root, as CI runs.
TEST_F(PosixSystemTest, TableOthersCanChangeIsNamedWithWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a fixture to another user takes root";
  constexpr int kKeep = -1;
  struct Change {
    const char* path;  // under the case's directory
    int mode = kKeep;
    int owner = kKeep;
    int group = kKeep;
  };
  struct Case {
    const char* name;
    mode_t umask;
    std::vector<Change> changes;
    const char* path;   // the table's path as named, under the case's directory
    std::string doubt;  // what the reason begins with; "" for nobody else can change it
  };
  const Case cases[] = {
      {"umask 022", 022, {}, "a/b/KV_SHUT.TBL", ""},
      {"umask 002, the owner's private group", 002, {}, "a/b/KV_SHUT.TBL", ""},
      {"a sticky directory anyone can write", 022, {{"a/b", 01777}}, "a/b/KV_SHUT.TBL", ""},
      {"a link in a plain directory", 002, {}, "l/KV_SHUT.TBL", ""},
      {"a table anyone can write", 022, {{"a/b/KV_SHUT.TBL", 0666}}, "a/b/KV_SHUT.TBL",
       "anyone can write it (mode 0666); chmod go-w "},
      {"a table a shared group can write", 002, {{"a/b/KV_SHUT.TBL", kKeep, kKeep, 65534}},
       "a/b/KV_SHUT.TBL", "group "},
      {"a table of another user", 022, {{"a/b/KV_SHUT.TBL", kKeep, 65534}}, "a/b/KV_SHUT.TBL",
       "it is owned by "},
      {"its directory anyone can write", 022, {{"a/b", 0777}}, "a/b/KV_SHUT.TBL",
       "anyone can write its directory "},
      {"a directory above it anyone can write", 022, {{"a", 0777}}, "a/b/KV_SHUT.TBL",
       "anyone can write its directory "},
      {"a directory above it a shared group can write", 002, {{"a", kKeep, kKeep, 65534}},
       "a/b/KV_SHUT.TBL", "group "},
      {"its directory of another user", 022, {{"a/b", kKeep, 65534}}, "a/b/KV_SHUT.TBL",
       "its directory "},
      {"a link to a table anyone can write", 022, {{"a/b/KV_SHUT.TBL", 0666}}, "l/KV_SHUT.TBL",
       "anyone can write it "},
      {"a link in a directory anyone can write", 022, {{"l", 0777}}, "l/KV_SHUT.TBL",
       "anyone can write its directory "},
      {"a link of another user", 022, {{"l/KV_SHUT.TBL", kKeep, 65534}}, "l/KV_SHUT.TBL",
       "the link "},
  };
  PosixSystem system(terminal_);
  int number = 0;
  for (const Case& c : cases) {
    const std::string base = dir_ + "/" + std::to_string(++number);
    mode_t old_umask = umask(c.umask);
    for (const std::string& directory : {base, base + "/a", base + "/a/b", base + "/l"}) {
      ASSERT_EQ(mkdir(directory.c_str(), 0777), 0) << directory;
    }
    std::ofstream(base + "/a/b/KV_SHUT.TBL") << "spiral\n";
    umask(old_umask);
    ASSERT_EQ(symlink("../a/b/KV_SHUT.TBL", (base + "/l/KV_SHUT.TBL").c_str()), 0);
    for (const Change& change : c.changes) {
      const std::string path = base + "/" + change.path;
      if (change.mode != kKeep) {
        ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(change.mode)), 0) << path;
      }
      if (change.owner != kKeep || change.group != kKeep) {
        ASSERT_EQ(lchown(path.c_str(), static_cast<uid_t>(change.owner),
                         static_cast<gid_t>(change.group)), 0) << path;
      }
    }
    const std::string table = base + "/" + c.path;
    ASSERT_TRUE(system.open_table(table.c_str())) << c.name << ": " << system.problem();
    const char* doubt = system.others_can_change(table.c_str());
    system.close_table();
    if (c.doubt.empty()) {
      EXPECT_EQ(doubt, nullptr) << c.name << ": " << doubt;
    } else {
      ASSERT_NE(doubt, nullptr) << c.name;
      EXPECT_EQ(std::string(doubt).substr(0, c.doubt.size()), c.doubt) << c.name << ": " << doubt;
    }
  }
}

// A FIFO is no table, and opening it must not wait for a writer. Should the
// open block, the test opens the other end itself so as to fail, not hang.
// Only a path with nothing at it is free: a dangling link or a file in a
// directory that cannot be searched still counts, so that its fault is
// told instead of another table taken.
TEST_F(PosixSystemTest, PathTakenUnlessNothingIsThere) {
  PosixSystem system(terminal_);
  std::ofstream(dir_ + "/file") << "spiral\n";
  symlink((dir_ + "/gone").c_str(), (dir_ + "/dangling").c_str());
  EXPECT_TRUE(system.path_taken((dir_ + "/file").c_str()));
  EXPECT_TRUE(system.path_taken((dir_ + "/dangling").c_str()));
  EXPECT_TRUE(system.path_taken(dir_.c_str()));
  EXPECT_FALSE(system.path_taken((dir_ + "/gone").c_str()));
  EXPECT_FALSE(system.path_taken((dir_ + "/gone/KV_SHUT.TBL").c_str()));
  EXPECT_FALSE(system.path_taken((dir_ + "/file/KV_SHUT.TBL").c_str()));
  std::string too_long(5000, 'a');
  EXPECT_TRUE(system.path_taken(("/" + too_long).c_str()));

  setenv("KV_SOME_TEST_VALUE", "x y", 1);
  EXPECT_STREQ(system.variable("KV_SOME_TEST_VALUE"), "x y");
  unsetenv("KV_SOME_TEST_VALUE");
  EXPECT_EQ(system.variable("KV_SOME_TEST_VALUE"), nullptr);
  if (const char* home = system.password_home(); home != nullptr) {
    EXPECT_EQ(home[0], '/');
  }
}

TEST_F(PosixSystemTest, FifoIsRefusedWithoutWaiting) {
  const std::string fifo = dir_ + "/KV_SHUT.TBL";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PosixSystem system(terminal_);
  std::atomic<bool> done{false};
  bool opened = true;
  std::thread opener([&] {
    opened = system.open_table(fifo.c_str());
    done = true;
  });
  for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  bool blocked = !done;
  int writer = -1;
  if (blocked) writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  opener.join();
  if (writer >= 0) close(writer);
  EXPECT_FALSE(blocked) << "open waited for a writer";
  EXPECT_FALSE(opened);
  EXPECT_STREQ(system.problem(), "not a regular file");
}

// Every command gets the same PATH, the launcher's directory before the
// PATH it started with, however many it has run before.
TEST_F(PosixSystemTest, CommandRunsWithTheDirectoryFirstInPath) {
  setenv("PATH", "/usr/bin:/bin", 1);
  PosixSystem system(terminal_);
  const std::string out = dir_ + "/out";
  for (int turn = 0; turn < 3; ++turn) {
    ASSERT_TRUE(run(system, "echo \"$PATH\" > " + out, dir_ + "/"));
    EXPECT_EQ(read_file(out), dir_ + ":/usr/bin:/bin\n") << turn;
  }

  // A sibling is found through PATH; an unknown command is still a start.
  const std::string sibling = dir_ + "/kv_sibling";
  std::ofstream(sibling) << "#!/bin/sh\necho sibling \"$1\" > " << out << "\n";
  std::filesystem::permissions(sibling, std::filesystem::perms::owner_all);
  ASSERT_TRUE(run(system, "kv_sibling one", dir_ + "/"));
  EXPECT_EQ(read_file(out), "sibling one\n");
  EXPECT_TRUE(run(system, "kv_no_such_command_here 2>/dev/null", dir_ + "/"));
}

// A program is found as the shell finds it: an executable regular file in
// the launcher's directory or in a directory of PATH (an empty entry is
// the current directory), or of the system's search path when PATH is unset.
TEST_F(PosixSystemTest, ProgramFoundBesideItOrInPath) {
  namespace fs = std::filesystem;
  const std::string own = dir_ + "/own/";
  const std::string other = dir_ + "/other";
  const std::string here = dir_ + "/here";
  for (const std::string& where : {own, other, here}) fs::create_directory(where);
  auto make = [](const std::string& path, fs::perms perms) {
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, perms);
  };
  make(own + "kv-beside", fs::perms::owner_all);
  make(other + "/kv-there", fs::perms::owner_exec | fs::perms::owner_read);
  make(other + "/kv-plain", fs::perms::owner_read | fs::perms::owner_write);
  make(here + "/kv-here", fs::perms::owner_all);
  fs::create_directory(other + "/kv-dir");
  const std::string before = fs::current_path();
  fs::current_path(here);
  setenv("PATH", ("/nonexistent:" + other + "::/usr/bin").c_str(), 1);
  PosixSystem system(terminal_);
  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {{"kv-beside", true}, {"kv-there", true}, {"kv-here", true},
                        {"kv-plain", false}, {"kv-dir", false},  {"kv-none", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(system.program_found(c.name, own.c_str(), own.size()), c.found) << c.name;
  }
  EXPECT_FALSE(system.program_found("kv-beside", own.c_str(), 0)) << "no directory of its own";
  ASSERT_TRUE(run(system, "true", own)) << "a command's PATH is not searched";
  EXPECT_FALSE(system.program_found("kv-beside", own.c_str(), 0));
  unsetenv("PATH");
  PosixSystem started_without_path(terminal_);
  EXPECT_TRUE(started_without_path.program_found("sh", "", 0)) << "the system's search path";
  EXPECT_FALSE(started_without_path.program_found("kv-there", "", 0));
  fs::current_path(before);
}

// A report that cannot be written says why: a full device, a closed one.
TEST_F(PosixSystemTest, WriteThatCannotGoOutIsAFailure) {
  PosixSystem system(terminal_);
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  dup2(full, STDOUT_FILENO);
  close(full);
  bool written_to_full = system.write_output("x\n", 2);
  std::string why_full = system.problem();
  close(STDOUT_FILENO);
  bool written_to_closed = system.write_output("x\n", 2);
  std::string why_closed = system.problem();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_FALSE(written_to_full);
  EXPECT_EQ(why_full, std::strerror(ENOSPC));
  EXPECT_FALSE(written_to_closed);
  EXPECT_EQ(why_closed, std::strerror(EBADF));
}

TEST_F(PosixSystemTest, PathWhenUnsetOrDirectoryUnusable) {
  const std::string out = dir_ + "/out";
  unsetenv("PATH");
  PosixSystem system(terminal_);
  ASSERT_TRUE(run(system, "echo \"$PATH\" > " + out, "/"));
  std::string path = read_file(out);
  EXPECT_EQ(path.substr(0, 2), "/:") << path;
  EXPECT_NE(path.find("/bin"), std::string::npos) << path;

  setenv("PATH", "/usr/bin:/bin", 1);
  ASSERT_TRUE(run(system, "echo \"$PATH\" > " + out, ""));
  EXPECT_EQ(read_file(out), "/usr/bin:/bin\n");
}

// A directory whose name holds ":" cannot be a PATH entry; its siblings are
// found all the same, anywhere in the line, and never a same-named program
// from elsewhere on PATH. The link that makes it possible goes afterwards,
// and the next command's PATH holds its own link in its place.
TEST_F(PosixSystemTest, SiblingsFoundInADirectoryWithAColon) {
  const std::string odd = dir_ + "/odd:dir";
  const std::string other = dir_ + "/other";
  const std::string out = dir_ + "/out";
  for (const std::string& where : {odd, other}) {
    std::filesystem::create_directory(where);
    const std::string sibling = where + "/kv_sibling";
    std::ofstream(sibling) << "#!/bin/sh\necho \"$0 $1\" >> " << out << "\n";
    std::filesystem::permissions(sibling, std::filesystem::perms::owner_all);
  }
  setenv("PATH", (other + ":/usr/bin:/bin").c_str(), 1);
  PosixSystem system(terminal_);
  setenv("TMPDIR", (dir_ + "/tmp:x").c_str(), 1);  // not usable for the link
  for (int turn = 0; turn < 2; ++turn) {
    SCOPED_TRACE(turn);
    std::filesystem::remove(out);
    ASSERT_TRUE(run(system, "kv_sibling one; (kv_sibling two); echo \"$PATH\" >> " + out, odd + "/"));
    std::istringstream lines(read_file(out));
    std::string one, two, path;
    std::getline(lines, one);
    std::getline(lines, two);
    std::getline(lines, path);
    const std::string entry = path.substr(0, path.find(':'));
    EXPECT_EQ(path.substr(entry.size()), ":" + other + ":/usr/bin:/bin");
    EXPECT_EQ(one, entry + "/kv_sibling one");
    EXPECT_EQ(two, entry + "/kv_sibling two");
    EXPECT_EQ(entry.rfind("/tmp/", 0), 0u) << entry;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(entry).parent_path()))
        << "the link stayed";
  }
  unsetenv("TMPDIR");
}

// The command gets SIGINT and SIGQUIT with their default effect and nothing
// blocked; the launcher ignores both while it waits and then takes back
// what it had.
TEST_F(PosixSystemTest, SignalsAsSystemHandlesThem) {
  PosixSystem system(terminal_);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  const std::string out = dir_ + "/out";
  ASSERT_TRUE(run(system,
                  // Builtins only: the shell reads its own status, not a child's.
                  "while read -r line; do case $line in Sig[BI]*) echo \"$line\";; esac; "
                  "done < /proc/self/status > " + out +
                      "; kill -INT $PPID; kill -QUIT $PPID; echo survived >> " + out,
                  dir_));
  std::string status = read_file(out);
  EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
  auto ignored_at = status.find("SigIgn:\t");
  ASSERT_NE(ignored_at, std::string::npos);
  unsigned long long ignored = std::stoull(status.substr(ignored_at + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGINT - 1)), 0u);
  EXPECT_EQ(ignored & (1ULL << (SIGQUIT - 1)), 0u);
  EXPECT_NE(status.find("survived"), std::string::npos);

  struct sigaction now {};
  sigaction(SIGQUIT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "SIGQUIT not given back";
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "SIGINT not given back";
}

// Signals that would end the launcher and reach it while it waits go on to
// the command, and the wait ends when the command has; one that was ignored
// from the start stays ignored and is not passed on.
TEST_F(PosixSystemTest, TerminatingSignalsArePassedOnToTheCommand) {
  const std::string out = dir_ + "/out";
  for (int signal : {SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGRTMIN}) {
    PosixSystem system(terminal_);
    // The sleep, left behind when the shell is gone, must not hold the
    // test's output open.
    const std::string command = "kill -" + std::to_string(signal) +
                                " $PPID; sleep 5 </dev/null >/dev/null 2>&1; touch " + out;
    CommandEnd end = system.run_command(command.c_str(), "", 0, 0);
    EXPECT_TRUE(end.started);
    EXPECT_EQ(end.signal, signal);
    EXPECT_FALSE(std::filesystem::exists(out)) << "the command outlived the signal";
  }
  std::signal(SIGTERM, SIG_IGN);
  PosixSystem system(terminal_);
  const std::string command = "kill -TERM $PPID; touch " + out;
  CommandEnd end = system.run_command(command.c_str(), "", 0, 0);
  EXPECT_EQ(end.signal, 0);
  EXPECT_TRUE(std::filesystem::exists(out));
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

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

// Gone, or a zombie nobody has reaped yet.
bool process_gone(pid_t pid) {
  ProcessStat stat;
  return !read_process_stat(pid, stat) || stat.state == 'Z';
}

// The lines of `file` once there are `count` of them (at most 10 s later).
std::vector<std::string> wait_for_lines(const std::string& file, std::size_t count) {
  std::vector<std::string> lines;
  for (int tries = 0; tries < 1000 && lines.size() < count; ++tries) {
    if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::istringstream text(read_file(file));
    lines.clear();
    for (std::string line; std::getline(text, line);) lines.push_back(line);
  }
  return lines;
}

// Standard input on /dev/null while it lives, so that the launcher does
// not hold a terminal whatever the test runs under.
class NoTerminal {
 public:
  NoTerminal() : saved_(dup(STDIN_FILENO)) {
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(null, STDIN_FILENO);
    close(null);
  }
  ~NoTerminal() {
    if (saved_ >= 0) {
      dup2(saved_, STDIN_FILENO);
      close(saved_);
    } else {
      close(STDIN_FILENO);
    }
  }
  NoTerminal(const NoTerminal&) = delete;
  NoTerminal& operator=(const NoTerminal&) = delete;

 private:
  int saved_;
};

// Each line gets an environment built for it: the launcher's directory
// first in PATH and, in a cycle, KV_KEEP_SCREEN=1 in place of the
// launcher's own. The launcher's environment stays as it was, for what it
// reads later and for the lines after.
TEST_F(PosixSystemTest, LineEnvironmentLeavesTheLaunchersOwnAsItWas) {
  setenv("PATH", "/usr/bin:/bin", 1);
  const std::string out = dir_ + "/out";
  const std::string show = "{ echo \"$PATH\"; env | grep -c '^KV_KEEP_SCREEN='; "
                           "echo \"$KV_KEEP_SCREEN\"; } > " + out;
  struct Case {
    const char* name;
    bool cycle;
    const char* keep_screen;  // the launcher's own (nullptr: unset)
    const char* line_sees;    // the line's KV_KEEP_SCREEN entries, then its value
  };
  const Case cases[] = {
      {"a run", false, nullptr, "0\n\n"},
      {"a run with it set", false, "0", "1\n0\n"},
      {"a cycle", true, nullptr, "1\n1\n"},
      {"a cycle with it set", true, "0", "1\n1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.keep_screen != nullptr) setenv("KV_KEEP_SCREEN", c.keep_screen, 1);
    else unsetenv("KV_KEEP_SCREEN");
    NoTerminal no_terminal;
    PosixSystem system(terminal_);
    if (c.cycle) system.hold_terminal();
    for (int turn = 0; turn < 2; ++turn) {
      ASSERT_TRUE(run(system, show, dir_ + "/"));
      EXPECT_EQ(read_file(out), dir_ + ":/usr/bin:/bin\n" + c.line_sees) << turn;
    }
    if (c.cycle) system.hand_back_terminal(false);
    EXPECT_STREQ(std::getenv("PATH"), "/usr/bin:/bin");
    const char* keep_screen = std::getenv("KV_KEEP_SCREEN");
    EXPECT_EQ(keep_screen != nullptr ? std::string(keep_screen) : "(unset)",
              c.keep_screen != nullptr ? c.keep_screen : "(unset)");
  }
  unsetenv("KV_KEEP_SCREEN");
}

// Without the terminal the job shares the launcher's process group, yet a
// signal sent to it, or passed on from outside, reaches every process of
// it: a program under a compound line, one in the background, one whose
// parent has already gone and one a level deeper. The wait ends when they
// all have; a process that left the job's group for a session of its own
// is neither signalled nor waited for.
TEST_F(PosixSystemTest, WithoutTheTerminalASignalReachesEveryProcessOfTheJob) {
  const std::string pids = dir_ + "/pids";
  const std::string escaped = dir_ + "/escaped";
  const std::string command =
      "sleep 30 & echo $! >> " + pids + "; (sleep 30 & echo $! >> " + pids + "); sh -c '" +
      "sleep 30 & echo $! >> " + pids + "; wait' & setsid sh -c 'echo $$ > " + escaped +
      "; exec sleep 30' & sh -c 'echo $$ >> " + pids + "; exec sleep 30'; true";
  struct Case {
    const char* name;
    int signal;
    bool from_outside;
  };
  const Case cases[] = {
      {"SIGTERM sent", SIGTERM, false},
      {"SIGKILL sent", SIGKILL, false},
      {"SIGTERM passed on", SIGTERM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(pids);
    std::filesystem::remove(escaped);
    NoTerminal no_terminal;
    std::vector<std::string> lines;
    pid_t outside = -1;
    {
      LineJob job(TerminalSession::the());
      ASSERT_EQ(job.start("/bin/sh", command.c_str()), 0);
      lines = wait_for_lines(pids, 4);
      ASSERT_EQ(lines.size(), 4u);
      std::vector<std::string> left = wait_for_lines(escaped, 1);
      ASSERT_EQ(left.size(), 1u);
      outside = static_cast<pid_t>(std::stoi(left[0]));
      if (c.from_outside) {
        kill(getpid(), c.signal);  // held until the wait takes it
        EXPECT_TRUE(job.wait(monotonic_ns() + 4'000'000'000));
        EXPECT_EQ(job.ending_signal(), c.signal);
      } else {
        job.send(c.signal);
        EXPECT_TRUE(job.wait(monotonic_ns() + 4'000'000'000));
      }
    }
    for (const std::string& line : lines) {
      pid_t pid = static_cast<pid_t>(std::stoi(line));
      EXPECT_TRUE(process_gone(pid)) << "process " << pid << " outlived the job";
      if (!process_gone(pid)) kill(pid, SIGKILL);
    }
    EXPECT_FALSE(process_gone(outside)) << "a process that left the job was signalled";
    kill(outside, SIGKILL);
    waitpid(outside, nullptr, 0);
  }
}

// A command with a time limit: one that ends first gives its own status;
// one still running is ended, by SIGTERM or, when it ignores that, by
// SIGKILL, and is told as cut short.
TEST_F(PosixSystemTest, CommandWithATimeLimitIsEndedWhenItIsUp) {
  const std::string out = dir_ + "/out";
  struct Case {
    const char* name;
    std::string command;
    bool cut_short;
    int status;
  };
  const Case cases[] = {
      {"ends first", "exit 3", false, 3},
      {"killed first", "kill -KILL $$", false, 128 + SIGKILL},
      {"ended by SIGTERM", "exec sleep 30", true, 128 + SIGTERM},
      {"ignores SIGTERM", "trap '' TERM; echo ready > " + out + "; while :; do sleep 1; done", true,
       128 + SIGKILL},
  };
  for (const Case& c : cases) {
    PosixSystem system(terminal_);
    CommandEnd end = system.run_command(c.command.c_str(), "", 0, 1);
    EXPECT_TRUE(end.started) << c.name;
    EXPECT_EQ(end.signal, 0) << c.name;
    EXPECT_EQ(end.cut_short, c.cut_short) << c.name;
    EXPECT_EQ(end.status, c.status) << c.name;
  }
  EXPECT_EQ(read_file(out), "ready\n");
}

TEST_F(PosixSystemTest, InterpreterThatCannotStartIsReported) {
  PosixSystem system(terminal_, {.name = "kv-launcher", .interpreter = "/nonexistent/kv/sh"});
  int saved = dup(2);
  const std::string errors = dir_ + "/errors";
  int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, 2);
  bool started = run(system, "echo hi", dir_);
  dup2(saved, 2);
  close(saved);
  close(file);
  EXPECT_FALSE(started);
  EXPECT_EQ(read_file(errors).rfind("kv-launcher: cannot start /nonexistent/kv/sh: ", 0), 0u)
      << read_file(errors);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace kv::launcher
