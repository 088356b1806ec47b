// The command interpreter on POSIX, run for real: PATH, the environment,
// signals passed on, time limits.
#include "launcher/posix_fixture.h"

namespace kv::launcher {
namespace {

using namespace posix_testing;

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
    EXPECT_EQ(system.commands.program_found(c.name, own.c_str(), own.size()), c.found) << c.name;
  }
  EXPECT_FALSE(system.commands.program_found("kv-beside", own.c_str(), 0)) << "no directory of its own";
  ASSERT_TRUE(run(system, "true", own)) << "a command's PATH is not searched";
  EXPECT_FALSE(system.commands.program_found("kv-beside", own.c_str(), 0));
  unsetenv("PATH");
  PosixSystem started_without_path(terminal_);
  EXPECT_TRUE(started_without_path.commands.program_found("sh", "", 0)) << "the system's search path";
  EXPECT_FALSE(started_without_path.commands.program_found("kv-there", "", 0));
  fs::current_path(before);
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
    CommandEnd end = system.commands.run_command(command.c_str(), "", 0, 0);
    EXPECT_TRUE(end.started);
    EXPECT_EQ(end.signal, signal);
    EXPECT_FALSE(std::filesystem::exists(out)) << "the command outlived the signal";
  }
  std::signal(SIGTERM, SIG_IGN);
  PosixSystem system(terminal_);
  const std::string command = "kill -TERM $PPID; touch " + out;
  CommandEnd end = system.commands.run_command(command.c_str(), "", 0, 0);
  EXPECT_EQ(end.signal, 0);
  EXPECT_TRUE(std::filesystem::exists(out));
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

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
    if (c.cycle) system.hold.hold_terminal();
    for (int turn = 0; turn < 2; ++turn) {
      ASSERT_TRUE(run(system, show, dir_ + "/"));
      EXPECT_EQ(read_file(out), dir_ + ":/usr/bin:/bin\n" + c.line_sees) << turn;
    }
    if (c.cycle) system.hold.hand_back_terminal(HoldEnd::cut_off);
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
    CommandEnd end = system.commands.run_command(c.command.c_str(), "", 0, 1);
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
