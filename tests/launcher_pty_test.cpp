// The launcher on a real pseudo-terminal, copied into a temporary directory
// and started from another one: its messages, the key it waits for, its
// exit status, the line it runs, the signals it passes on and the terminal
// it hands back.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "harness/cases.h"
#include "harness/pty_session.h"
#include "harness/screen_model.h"
#include "harness/text.h"
#include "toolkit/processes/processes.h"

namespace kv::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Waits until the launcher, its message out, is asleep in its key wait,
// then reads everything it wrote before.
bool waits_for_key(PtySession& session) {
  const bool waiting = session.read_until_state([&] { return process_state(session.pid()) == 'S'; });
  session.drain();
  return waiting;
}

// A launcher copied into <tmp>/bin, started from <tmp>/elsewhere.
class LauncherOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kv_launcher_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    bin_ = root_ / "bin";
    elsewhere_ = root_ / "elsewhere";
    fs::create_directory(bin_);
    fs::create_directory(elsewhere_);
    install(bin_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void install(const fs::path& dir) {
    fs::create_directories(dir);
    fs::copy_file(bin_dir() + "/launcher", dir / "launcher", fs::copy_options::overwrite_existing);
  }
  std::unique_ptr<PtySession> start(const fs::path& dir, std::vector<std::string> environment = {}) {
    environment.push_back("KV_PACE=0");
    return std::make_unique<PtySession>(
        (dir / "launcher").string(),
        PtyOptions{.environment = environment, .directory = elsewhere_.string()});
  }
  std::string table_path() const { return (bin_ / "KV_SHUT.TBL").string(); }
  // Runs `script` with /bin/sh on the terminal, from `elsewhere_`.
  std::unique_ptr<PtySession> shell(const std::string& script,
                                    std::vector<std::string> environment = {}) {
    environment.push_back("KV_PACE=0");
    return std::make_unique<PtySession>(
        "/bin/sh", PtyOptions{.arguments = {"-c", script},
                              .environment = environment,
                              .directory = elsewhere_.string()});
  }
  // A script in `dir` named `name` that appends its own name to `marker`.
  static void sibling(const fs::path& dir, const std::string& name, const fs::path& marker) {
    write_file(dir / name, "#!/bin/sh\necho " + name + " >> " + marker.string() + "\n");
    fs::permissions(dir / name, fs::perms::owner_all);
  }

  fs::path root_, bin_, elsewhere_;
};

struct ErrorCase : NamedCase {
  std::optional<std::string> table;  // nothing: no table beside the launcher
  std::string utf8;                  // the message after the path
  std::string sjis;
};

const ErrorCase kErrors[] = {
    {"Missing", std::nullopt, "がありません．．．",
     "\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x44\x81\x44\x81\x44"},
    {"FaultyLine", "touch ran\n    \ntouch ran\n", "内の2行目に誤りがあります．．．",
     "\x93\xe0\x82\xcc" "2" "\x8d\x73\x96\xda\x82\xc9\x8c\xeb\x82\xe8\x82\xaa\x82\xa0\x82\xe8\x82\xdc"
     "\x82\xb7\x81\x44\x81\x44\x81\x44"},
    {"NoData", "\x1atouch ran\n", "内のデータがありません．．．",
     "\x93\xe0\x82\xcc\x83\x66\x81\x5b\x83\x5e\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1"
     "\x81\x44\x81\x44\x81\x44"},
    // No piece of a long line is run, not even a tail that is a command.
    {"LongLine", "# " + std::string(253, '-') + "touch ran\ntouch ran\n",
     "内の1行目に誤りがあります．．．",
     "\x93\xe0\x82\xcc" "1" "\x8d\x73\x96\xda\x82\xc9\x8c\xeb\x82\xe8\x82\xaa\x82\xa0\x82\xe8\x82\xdc"
     "\x82\xb7\x81\x44\x81\x44\x81\x44"},
};

const std::string kPromptUtf8 = "何かキーを押してください";
const std::string kPromptSjis =
    "\x89\xbd\x82\xa9\x83\x4c\x81\x5b\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2";

class LauncherError : public LauncherOnTerminal,
                      public ::testing::WithParamInterface<ErrorCase> {
 protected:
  void SetUp() override {
    LauncherOnTerminal::SetUp();
    if (GetParam().table) write_file(bin_ / "KV_SHUT.TBL", *GetParam().table);
    // A table in the directory it is started from must not be taken.
    write_file(elsewhere_ / "KV_SHUT.TBL", "touch ran\n");
  }
  // Waits for the key, then ends with status 1 having run nothing.
  void expect_key_then_status_one(PtySession& session) {
    EXPECT_FALSE(session.wait(300ms).has_value()) << "ended without waiting for a key";
    session.type("kz");
    EXPECT_TRUE(exited_with(session.wait(), 1));
    EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
    EXPECT_EQ(session.unread_input(), "z") << "more than one key read";
    EXPECT_FALSE(fs::exists(elsewhere_ / "ran")) << "a line was run";
    EXPECT_FALSE(fs::exists(bin_ / "ran")) << "a line was run";
  }
};

// Under a Japanese locale the screen holds the Japanese message alone.
TEST_P(LauncherError, ShowsItsMessageAsJapaneseText) {
  auto session = start(bin_, {"KV_ENCODING=utf-8", "LC_MESSAGES=ja_JP.UTF-8"});
  ASSERT_TRUE(session->read_until([](const std::string& out) { return has(out, kPromptUtf8); }));
  ASSERT_TRUE(waits_for_key(*session));
  ScreenModel screen;
  screen.fill('Q');
  screen.feed_utf8(session->output());
  EXPECT_EQ(screen.shown_text(1), table_path() + GetParam().utf8);
  EXPECT_EQ(screen.shown_text(2), kPromptUtf8);
  EXPECT_TRUE(screen.blank(3, 1)) << "the screen was not cleared";
  EXPECT_TRUE(screen.blank(24, 80)) << "the screen was not cleared";
  EXPECT_EQ(screen.cursor_row(), 4) << "an empty line follows the prompt";
  expect_key_then_status_one(*session);
}

TEST_P(LauncherError, SendsTheExactShiftJisBytes) {
  auto session = start(bin_, {"KV_ENCODING=sjis", "LC_MESSAGES=ja_JP.SJIS"});
  ASSERT_TRUE(session->read_until([](const std::string& out) { return has(out, kPromptSjis); }));
  ASSERT_TRUE(waits_for_key(*session));
  // The messages go out before the key is asked for, while the terminal
  // still turns each line feed into CR LF: undo that to see the bytes sent.
  std::string out = session->output();
  for (auto at = out.find("\r\r\n"); at != std::string::npos; at = out.find("\r\r\n", at)) {
    out.erase(at, 1);
  }
  std::string expected = table_path() + GetParam().sjis + "\r\n" + kPromptSjis + "\r\n\r\n";
  auto clear = out.find(kProgramClear);
  ASSERT_NE(clear, std::string::npos);
  auto message = out.find(expected);
  ASSERT_NE(message, std::string::npos) << out;
  EXPECT_LT(clear, message);
  EXPECT_EQ(out.size(), message + expected.size()) << "something after the prompt";
  expect_key_then_status_one(*session);
}

INSTANTIATE_TEST_SUITE_P(Errors, LauncherError, ::testing::ValuesIn(kErrors),
                         case_name);

TEST_F(LauncherOnTerminal, GoodTableRunsExactlyOneLineAndShowsNothing) {
  const fs::path marker = root_ / "marker";
  std::string table;
  for (const char* word : {"alpha", "beta", "gamma", "delta", "epsilon"}) {
    table += std::string("echo ") + word + " >> " + marker.string() + "\r\n";
  }
  write_file(bin_ / "KV_SHUT.TBL", table);
  auto session = start(bin_);
  EXPECT_TRUE(exited_with(session->wait(), 0));
  EXPECT_EQ(session->output(), kHostHandBack) << "the launcher wrote to the terminal";
  std::string ran = read_file(marker);
  ASSERT_EQ(std::count(ran.begin(), ran.end(), '\n'), 1) << ran;
  EXPECT_TRUE(has(table, "echo " + ran.substr(0, ran.size() - 1) + " >> ")) << ran;
}

// The English line comes after the key, once the terminal is handed back:
// on the terminal it is a line of its own, and the message screen before
// it is as it always was.
TEST_F(LauncherOnTerminal, EnglishLineAfterTheKeyOnStandardError) {
  auto session = shell("exec " + (bin_ / "launcher").string() + " 2>&1", {"KV_ENCODING=utf-8"});
  ASSERT_TRUE(session->read_until([](const std::string& out) { return has(out, kPromptUtf8); }));
  ASSERT_TRUE(waits_for_key(*session));
  const std::string screen = session->output();
  EXPECT_FALSE(has(screen, "--check")) << "written before the key";
  session->type("k");
  EXPECT_TRUE(exited_with(session->wait(), 1));
  const std::string out = session->output();
  ASSERT_EQ(out.substr(0, screen.size()), screen);
  EXPECT_EQ(out.substr(screen.size()), "launcher: no table " + table_path() +
                                           ": No such file or directory; run 'launcher --check'\r\n");
}

// The settings given to the launcher as options reach the line it runs,
// over the environment; those not given stay as the environment has them.
// A cycle's lines leave their frame, for the next line to draw over.
TEST_F(LauncherOnTerminal, SettingsGivenAsOptionsReachTheLine) {
  const fs::path marker = root_ / "marker";
  write_file(bin_ / "KV_SHUT.TBL",
             "echo \"$KV_PACE|$KV_SIZE|$KV_ENCODING|$KV_KEEP_SCREEN|$KV_BACKGROUND\" > " +
                 marker.string() + "\n");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string seen;
  };
  const Case cases[] = {
      {"none", {}, "0|132x36|||"},
      {"start", {"--pace=0.5", "--encoding", "sjis", "--size=10x5", "--keep-screen",
                 "--background=terminal"}, "0.5|10x5|sjis|1|terminal"},
      {"run", {"--run", "1", "--encoding=utf-8", "--background", "black"}, "0|132x36|utf-8||black"},
      {"cycle", {"--cycle=5", "--size=20x10"}, "0|20x10||1|"},
  };
  for (const Case& c : cases) {
    fs::remove(marker);
    PtySession session((bin_ / "launcher").string(),
                       {.arguments = c.arguments,
                        .environment = {"KV_PACE=0", "KV_SIZE=132x36"},
                        .directory = elsewhere_.string()});
    EXPECT_TRUE(exited_with(session.wait(), 0)) << c.name << session.errors();
    EXPECT_EQ(read_file(marker), c.seen + "\n") << c.name;
  }
}

// A table of one's own, named by KV_TABLE or --table (which wins), or
// found in the configuration directory, is used instead of the one beside
// the launcher, and its bare names still start the launcher's siblings
// rather than same-named programs elsewhere.
TEST_F(LauncherOnTerminal, TableOfOnesOwnStartsTheSiblings) {
  const fs::path config = root_ / "config";
  const fs::path marker = root_ / "marker";
  fs::create_directory(config);
  const fs::path home = root_ / "home";
  for (const fs::path& directory : {config / "kv-screen-suite", home / ".config/kv-screen-suite"}) {
    fs::create_directories(directory);
    write_file(directory / "KV_SHUT.TBL", "kv_sibling\n");
  }
  write_file(bin_ / "KV_SHUT.TBL", "echo beside >> " + marker.string() + "\n");
  write_file(config / "mine.tbl", "kv_sibling\n");
  write_file(config / "other.tbl", "echo other >> " + marker.string() + "\n");
  sibling(bin_, "kv_sibling", marker);
  write_file(elsewhere_ / "kv_sibling", "#!/bin/sh\necho elsewhere >> " + marker.string() + "\n");
  fs::permissions(elsewhere_ / "kv_sibling", fs::perms::owner_all);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
  };
  const std::string mine = (config / "mine.tbl").string();
  const Case cases[] = {
      {"KV_TABLE", {}, {"KV_TABLE=" + mine}},
      {"--table", {"--table", mine}, {}},
      {"--table over KV_TABLE", {"--table=" + mine}, {"KV_TABLE=" + (config / "other.tbl").string()}},
      {"relative", {"--table=../config/mine.tbl"}, {}},
      {"XDG_CONFIG_HOME", {}, {"XDG_CONFIG_HOME=" + config.string()}},
      {"HOME", {}, {"XDG_CONFIG_HOME=", "HOME=" + home.string()}},
      {"--table over XDG_CONFIG_HOME", {"--table=" + mine},
       {"XDG_CONFIG_HOME=" + root_.string()}},
  };
  for (const Case& c : cases) {
    fs::remove(marker);
    std::vector<std::string> environment = c.environment;
    environment.push_back("PATH=" + elsewhere_.string() + ":/usr/bin:/bin");
    PtySession session((bin_ / "launcher").string(),
                       {.arguments = c.arguments, .environment = environment,
                        .directory = elsewhere_.string()});
    EXPECT_TRUE(exited_with(session.wait(), 0)) << c.name << session.errors();
    EXPECT_EQ(read_file(marker), "kv_sibling\n") << c.name;
  }
  PtySession check((bin_ / "launcher").string(),
                   {.arguments = {"--check"}, .environment = {"KV_TABLE=" + mine},
                    .directory = elsewhere_.string()});
  EXPECT_TRUE(exited_with(check.wait(), 0));
  EXPECT_EQ(check.output(), mine + ": 1 line, 0 faulty, 0 warnings; a start runs its one line\r\n");
  const std::string found = (config / "kv-screen-suite/KV_SHUT.TBL").string();
  PtySession check_found((bin_ / "launcher").string(),
                         {.arguments = {"--check"},
                          .environment = {"XDG_CONFIG_HOME=" + config.string()},
                          .directory = elsewhere_.string()});
  EXPECT_TRUE(exited_with(check_found.wait(), 0));
  EXPECT_EQ(check_found.output(),
            found + ": 1 line, 0 faulty, 0 warnings; a start runs its one line\r\n");
}

// --check warns of a first word that the shell would not find, looking
// where the line would run: beside the launcher, then in PATH.
TEST_F(LauncherOnTerminal, CheckWarnsOfAProgramNowhereToBeFound) {
  sibling(bin_, "kv_sibling", root_ / "marker");
  write_file(bin_ / "KV_SHUT.TBL", "kv-no-such --x\nkv_sibling\necho hi\ncat /dev/null\n");
  PtySession session((bin_ / "launcher").string(),
                     {.arguments = {"--check"}, .directory = elsewhere_.string()});
  EXPECT_TRUE(exited_with(session.wait(), 0));
  EXPECT_EQ(session.output(), table_path() +
                                  ":1: warning: kv-no-such: no such program beside the launcher "
                                  "or in PATH\r\n" +
                                  table_path() +
                                  ": 4 lines, 0 faulty, 1 warning; a start runs one of its 4 "
                                  "lines\r\n");
}

// Two requests at once are refused before anything is read; a report that
// cannot be written is a failure.
TEST_F(LauncherOnTerminal, RequestsThatCannotBeMetAreErrors) {
  write_file(bin_ / "KV_SHUT.TBL", "echo one\necho two\n");
  const std::string launcher = (bin_ / "launcher").string();
  struct Case {
    const char* name;
    std::string script;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"check and list", "--check --list", 2,
       "launcher: --check and --list cannot be used together; see 'launcher --help'\n"},
      {"list and run", "--run=1 --list", 2,
       "launcher: --list and --run cannot be used together; see 'launcher --help'\n"},
      {"cycle and check", "--cycle=5 --check", 2,
       "launcher: --check and --cycle cannot be used together; see 'launcher --help'\n"},
      {"cycle of minutes", "--cycle=5m", 2,
       "launcher: --cycle wants a number of seconds from 0 to 86400, not '5m'; see 'launcher --help'\n"},
      {"empty table name", "--table=", 2,
       "launcher: --table wants a file name; see 'launcher --help'\n"},
      {"full device", "--list >/dev/full", 1,
       "launcher: cannot write to standard output: No space left on device\n"},
      {"closed output", "--check >&-", 1,
       "launcher: cannot write to standard output: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    auto session = shell("exec " + launcher + " " + c.script);
    EXPECT_TRUE(exited_with(session->wait(), c.status)) << c.name;
    EXPECT_EQ(session->output(), "") << c.name;
    EXPECT_EQ(session->errors(), c.error) << c.name;
  }
}

// A cycle of 0 seconds asks for no cycle, so it goes with any request,
// given before it or after: the same output and status as the request alone.
TEST_F(LauncherOnTerminal, CycleOfNoSecondsGoesWithARequest) {
  write_file(bin_ / "KV_SHUT.TBL", "echo one\necho two\n");
  const std::string launcher = (bin_ / "launcher").string();
  struct Case {
    const char* with_cycle;
    const char* alone;
  };
  const Case cases[] = {
      {"--cycle=0 --check", "--check"},
      {"--check --cycle 0", "--check"},
      {"--cycle=00 --list", "--list"},
      {"--run 2 --cycle=0", "--run 2"},
  };
  for (const Case& c : cases) {
    auto alone = shell("exec " + launcher + " " + c.alone);
    auto with_cycle = shell("exec " + launcher + " " + c.with_cycle);
    const std::optional<int> status = alone->wait();
    EXPECT_EQ(with_cycle->wait(), status) << c.with_cycle << "\n" << with_cycle->errors();
    alone->drain();
    with_cycle->drain();
    EXPECT_EQ(with_cycle->errors(), "") << c.with_cycle;
    ASSERT_FALSE(alone->output().empty()) << c.alone;
    EXPECT_EQ(with_cycle->output(), alone->output()) << c.with_cycle;
  }
}

TEST_F(LauncherOnTerminal, LongDirectoryNameIsUsedWhole) {
  fs::path deep = bin_;
  for (char c : {'a', 'b', 'c'}) deep /= std::string(120, c);
  install(deep);
  const fs::path marker = root_ / "marker";
  write_file(deep / "KV_SHUT.TBL", "echo deep > " + marker.string() + "\n");
  auto session = start(deep);
  EXPECT_TRUE(exited_with(session->wait(), 0)) << session->output();
  EXPECT_EQ(read_file(marker), "deep\n");
}

TEST_F(LauncherOnTerminal, LineNamingASiblingStartsItAndHandsOverTheTerminal) {
  fs::copy_file(bin_dir() + "/kv_probe", bin_ / "kv_probe");
  write_file(bin_ / "KV_SHUT.TBL", "kv_probe\n");
  auto session = start(bin_);
  ASSERT_TRUE(session->read_until([](const std::string& out) { return has(out, "x"); }))
      << session->errors();
  EXPECT_FALSE(same_modes(session->modes_before(), session->modes_now()));
  // The launcher waits through an interrupt meant for the program it started.
  session->send_signal(SIGINT);
  session->read_for(100ms);  // it may not end meanwhile
  EXPECT_FALSE(session->wait(100ms).has_value()) << "the launcher ended on SIGINT";
  session->type("qr");
  EXPECT_TRUE(exited_with(session->wait(), 0));
  EXPECT_TRUE(same_modes(session->modes_before(), session->modes_now()));
  EXPECT_EQ(session->unread_input(), "r");
}

// A table anyone can write is not run: its message on the screen, the
// key, status 1 and the English line naming the file, why and the command
// that mends it; once mended it runs.
TEST_F(LauncherOnTerminal, TableOthersCanChangeIsNotRun) {
  const fs::path marker = root_ / "ran";
  write_file(bin_ / "KV_SHUT.TBL", "touch " + marker.string() + "\n");
  fs::permissions(bin_ / "KV_SHUT.TBL", static_cast<fs::perms>(0666));
  auto session = shell("exec " + (bin_ / "launcher").string() + " 2>&1", {"KV_ENCODING=utf-8"});
  ASSERT_TRUE(session->read_until([](const std::string& out) {
    return has(out, "は他のユーザーが書き換えられるため実行しません．．．") && has(out, kPromptUtf8);
  })) << session->output();
  session->type("k");
  EXPECT_TRUE(exited_with(session->wait(), 1));
  const std::string told = "launcher: " + table_path() +
                           " is not run, as others can change it: anyone can write it (mode "
                           "0666); chmod go-w " + table_path() +
                           " mends that; run 'launcher --check'\r\n";
  EXPECT_TRUE(session->read_until([&](const std::string& out) { return has(out, told); }))
      << session->output();
  EXPECT_FALSE(fs::exists(marker));

  fs::permissions(bin_ / "KV_SHUT.TBL", fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_TRUE(exited_with(start(bin_)->wait(), 0));
  EXPECT_TRUE(fs::exists(marker));
}

// A table that is a FIFO, a directory or a device cannot be read: the
// first message at once, never a wait in open() for a writer.
TEST_F(LauncherOnTerminal, TableThatIsNoRegularFileIsMissing) {
  const fs::path table = bin_ / "KV_SHUT.TBL";
  for (const char* kind : {"fifo", "directory", "device"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(table);
    if (std::string(kind) == "fifo") {
      ASSERT_EQ(mkfifo(table.c_str(), 0600), 0);
    } else if (std::string(kind) == "directory") {
      fs::create_directory(table);
    } else {
      fs::create_symlink("/dev/zero", table);
    }
    auto session = start(bin_, {"KV_ENCODING=utf-8"});
    EXPECT_TRUE(session->read_until(
        [](const std::string& out) { return has(out, "がありません") && has(out, kPromptUtf8); }))
        << session->output();
    session->type("k");
    EXPECT_TRUE(exited_with(session->wait(), 1));
  }
  // A link to a regular file is read through.
  fs::remove_all(table);
  write_file(root_ / "real.tbl", "echo linked > " + (root_ / "marker").string() + "\n");
  fs::create_symlink(root_ / "real.tbl", table);
  auto session = start(bin_);
  EXPECT_TRUE(exited_with(session->wait(), 0)) << session->output();
  EXPECT_EQ(read_file(root_ / "marker"), "linked\n");
}

// The table's path is sent as the file system spells it, only the words
// around it are converted: a directory named in Japanese reads right on a
// UTF-8 terminal, and on a Shift-JIS one every byte is as before.
TEST_F(LauncherOnTerminal, PathInJapaneseSentAsTheFileSystemSpellsIt) {
  const fs::path japanese = root_ / "画面";
  install(japanese);
  const std::string path = (japanese / "KV_SHUT.TBL").string();

  auto utf8 = start(japanese, {"KV_ENCODING=utf-8"});
  ASSERT_TRUE(utf8->read_until([](const std::string& out) { return has(out, kPromptUtf8); }));
  ASSERT_TRUE(waits_for_key(*utf8));
  ScreenModel screen;
  screen.feed_utf8(utf8->output());
  EXPECT_EQ(screen.shown_text(1), path + "がありません．．．");
  utf8->type("k");
  EXPECT_TRUE(exited_with(utf8->wait(), 1));

  auto sjis = start(japanese, {"KV_ENCODING=sjis"});
  const std::string expected = path + "\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x44\x81\x44\x81\x44";
  EXPECT_TRUE(sjis->read_until([&](const std::string& out) { return has(out, expected); }))
      << sjis->output();
  sjis->type("k");
  EXPECT_TRUE(exited_with(sjis->wait(), 1));
}

// The pid of the command, which a table line writes to `file`.
pid_t read_pid(const fs::path& file) {
  std::string text = read_file(file);
  return text.empty() ? -1 : static_cast<pid_t>(std::stoi(text));
}

// The parent of `pid`, or -1 when it is gone.
pid_t parent_of(pid_t pid) {
  ProcessStat stat;
  return read_process_stat(pid, stat) ? stat.parent : -1;
}

// The first process whose parent is `pid`, waiting a little for it to start.
pid_t child_of(pid_t pid) {
  for (int tries = 0; tries < 200; ++tries) {
    pid_t child = -1;
    for_each_process([&](pid_t candidate, const ProcessStat& stat) {
      if (stat.parent == pid) child = candidate;
      return child < 0;
    });
    if (child > 0) return child;
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

// Gone, or a zombie nobody has reaped yet.
bool process_gone(pid_t pid) {
  char state = process_state(pid);
  return state == '?' || state == 'Z';
}

// The lines of `file`, waiting up to 20 s for there to be `count` of them.
std::vector<std::string> wait_for_lines(const fs::path& file, std::size_t count) {
  std::vector<std::string> lines;
  for (int tries = 0; tries < 400; ++tries) {
    std::istringstream text(read_file(file));
    lines.clear();
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(50ms);
  }
  return lines;
}

// A cycle runs line after line, never the same one twice running, each
// ended when its time is up and each with the same PATH, until a key ends
// the one that runs; the launcher then ends with its status, the terminal
// as it was.
TEST_F(LauncherOnTerminal, CycleChangesTheLineUntilAKey) {
  fs::copy_file(bin_dir() + "/kv_probe", bin_ / "kv_probe");
  const fs::path marker = root_ / "marker";
  write_file(bin_ / "KV_SHUT.TBL",
             "echo one \"$PATH\" >> " + marker.string() + "; exec kv_probe idle\n" +
                 "echo two \"$PATH\" >> " + marker.string() + "; exec kv_probe idle\n");
  PtySession session((bin_ / "launcher").string(),
                     {.arguments = {"--cycle=1"}, .environment = {"KV_PACE=0"},
                      .directory = elsewhere_.string()});
  std::vector<std::string> lines = wait_for_lines(marker, 3);
  ASSERT_GE(lines.size(), 3u) << session.errors();
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i], lines[i - 1]) << i;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.substr(4), bin_.string() + ":/usr/bin:/bin") << line;
  }
  EXPECT_FALSE(session.wait(10ms).has_value()) << "the cycle ended by itself";
  session.type("k");
  EXPECT_TRUE(exited_with(session.wait(), 0)) << session.errors();
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  EXPECT_EQ(session.unread_input(), "");
}

// A line that ignores SIGTERM is killed 2 s later, and the next one runs;
// SIGHUP to the launcher ends the line and the cycle.
TEST_F(LauncherOnTerminal, CycleKillsALineThatIgnoresSigterm) {
  const fs::path marker = root_ / "marker";
  write_file(bin_ / "KV_SHUT.TBL", "trap '' TERM; echo $$ >> " + marker.string() +
                                       "; while :; do sleep 1; done\n");
  PtySession session((bin_ / "launcher").string(),
                     {.arguments = {"--cycle=1"}, .environment = {"KV_PACE=0"},
                      .directory = elsewhere_.string()});
  std::vector<std::string> lines = wait_for_lines(marker, 2);
  ASSERT_EQ(lines.size(), 2u) << session.errors();
  pid_t first = static_cast<pid_t>(std::stoi(lines[0]));
  pid_t second = static_cast<pid_t>(std::stoi(lines[1]));
  EXPECT_TRUE(process_gone(first)) << "the first line outlived its time";
  pid_t launcher = parent_of(second);
  ASSERT_GT(launcher, 0);
  ASSERT_EQ(kill(launcher, SIGHUP), 0);
  auto status = session.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(ended_by(status, SIGHUP)) << *status;
  EXPECT_TRUE(process_gone(second));
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
}

// Whether the launcher holds the terminal or not (standard input no
// terminal, or started in the background, when the line runs in the
// launcher's own process group), a cycle ends every process of the line
// when its time is up, not only the shell, and a signal passed on from
// outside reaches them all. A process that left the line's group for a
// session of its own is neither ended nor waited for.
TEST_F(LauncherOnTerminal, EveryProcessOfTheLineIsEndedWithOrWithoutTheTerminal) {
  const fs::path marker = root_ / "marker";
  const fs::path escaped = root_ / "escaped";
  const std::string launcher = (bin_ / "launcher").string();
  write_file(bin_ / "KV_SHUT.TBL", "setsid sh -c 'echo $$ >> " + escaped.string() +
                                       "; exec sleep 30' </dev/null >/dev/null 2>&1 & sh -c 'echo $$ >> " +
                                       marker.string() + "; exec sleep 30'; true\n");
  struct Case {
    const char* name;
    std::string program;
    PtyOptions options;
  };
  const Case cases[] = {
      {"holding the terminal", launcher,
       {.arguments = {"--cycle=1"},
        .environment = {"KV_PACE=0"},
        .directory = elsewhere_.string(),
        .as_job = true}},
      {"standard input no terminal", "/bin/sh",
       {.arguments = {"-c", "exec " + launcher + " --cycle=1 </dev/null"},
        .environment = {"KV_PACE=0"},
        .directory = elsewhere_.string()}},
      {"in the background", launcher,
       {.arguments = {"--cycle=1"},
        .environment = {"KV_PACE=0"},
        .directory = elsewhere_.string(),
        .as_job = true,
        .in_background = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(marker);
    fs::remove(escaped);
    PtySession session(c.program, c.options);
    std::vector<std::string> lines = wait_for_lines(marker, 1);
    ASSERT_EQ(lines.size(), 1u) << session.errors();
    pid_t first = static_cast<pid_t>(std::stoi(lines[0]));
    lines = wait_for_lines(marker, 2);
    ASSERT_EQ(lines.size(), 2u) << session.errors();
    pid_t second = static_cast<pid_t>(std::stoi(lines[1]));
    EXPECT_TRUE(process_gone(first)) << "the first line's program outlived its turn";
    pid_t launcher_pid = parent_of(parent_of(second));
    ASSERT_GT(launcher_pid, 0);
    ASSERT_EQ(kill(launcher_pid, SIGTERM), 0);
    auto status = session.wait();
    ASSERT_TRUE(status.has_value()) << "the launcher did not end";
    EXPECT_TRUE(ended_by(status, SIGTERM)) << *status;
    EXPECT_TRUE(process_gone(second)) << "the line's program outlived the launcher";
    for (pid_t left : {first, second}) {
      if (!process_gone(left)) kill(left, SIGKILL);
    }
    for (const std::string& line : wait_for_lines(escaped, 2)) {
      pid_t left = static_cast<pid_t>(std::stoi(line));
      EXPECT_FALSE(process_gone(left)) << "a process that left the line was ended";
      kill(left, SIGKILL);
    }
  }
}

// A process the line started in a session of its own, as a daemon, has
// left the job: a signal passed on to the job does not reach it, and the
// launcher, which adopted it when its parent ended, does not wait for it.
TEST_F(LauncherOnTerminal, ProcessThatLeftTheLineIsNotWaitedFor) {
  const fs::path pid_file = root_ / "pid";
  const fs::path escaped = root_ / "escaped";
  write_file(bin_ / "KV_SHUT.TBL", "setsid sh -c 'echo $$ > " + escaped.string() +
                                       "; exec sleep 30' </dev/null >/dev/null 2>&1 & echo $$ > " +
                                       pid_file.string() + "; sleep 30\n");
  PtySession session((bin_ / "launcher").string(), {.environment = {"KV_PACE=0"},
                                                    .directory = elsewhere_.string(),
                                                    .as_job = true});
  std::vector<std::string> daemon = wait_for_lines(escaped, 1);
  ASSERT_EQ(daemon.size(), 1u) << session.errors();
  pid_t left = static_cast<pid_t>(std::stoi(daemon[0]));
  pid_t launcher = parent_of(static_cast<pid_t>(std::stoi(wait_for_lines(pid_file, 1).at(0))));
  ASSERT_GT(launcher, 0);
  ASSERT_EQ(kill(launcher, SIGHUP), 0);
  auto status = session.wait();
  EXPECT_TRUE(status.has_value()) << "the launcher waited for a process that left its line";
  EXPECT_TRUE(ended_by(status, SIGHUP));
  EXPECT_FALSE(process_gone(left)) << "the signal reached a process that left the line";
  kill(left, SIGKILL);
}

// A table whose every line fails ends the cycle with the last status, so
// that a line failing at once cannot make it spin; without a cycle the
// status is a start's.
TEST_F(LauncherOnTerminal, CycleEndsWithTheStatusOfALineThatEndsByItself) {
  const fs::path marker = root_ / "marker";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int status;
  };
  const Case cases[] = {
      {"--cycle", {"--cycle=1"}, {}, 3},
      {"KV_CYCLE", {}, {"KV_CYCLE=1"}, 3},
      {"--cycle=0 over KV_CYCLE", {"--cycle=0"}, {"KV_CYCLE=1"}, 0},
  };
  write_file(bin_ / "KV_SHUT.TBL", "echo ran >> " + marker.string() + "; exit 3\n");
  for (const Case& c : cases) {
    fs::remove(marker);
    std::vector<std::string> environment = c.environment;
    environment.push_back("KV_PACE=0");
    PtySession session((bin_ / "launcher").string(),
                       {.arguments = c.arguments, .environment = environment,
                        .directory = elsewhere_.string()});
    EXPECT_TRUE(exited_with(session.wait(), c.status)) << c.name << session.errors();
    EXPECT_EQ(read_file(marker), "ran\n") << c.name;
  }
}

// Every signal whose default action ends a process, sent to the launcher
// alone (it runs as a job under a shell, as from a prompt) while its
// command runs: every process of the line gets it too, the display program
// the shell started as well as the shell, the launcher waits for them and
// then ends by the same signal.
TEST_F(LauncherOnTerminal, SignalIsPassedOnToTheCommandThenEndsTheLauncher) {
  fs::copy_file(bin_dir() + "/kv_probe", bin_ / "kv_probe");
  const fs::path pid_file = root_ / "pid";
  write_file(bin_ / "KV_SHUT.TBL", "echo $$ > " + pid_file.string() + "; kv_probe; true\n");
  for (int signal : {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                     SIGIO, SIGPWR, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(signal);
    fs::remove(pid_file);
    auto session = std::make_unique<PtySession>(
        (bin_ / "launcher").string(),
        PtyOptions{.environment = {"KV_PACE=0"}, .directory = elsewhere_.string(), .as_job = true});
    ASSERT_TRUE(session->read_until([](const std::string& out) { return has(out, "x"); }))
        << session->errors();
    pid_t shell = read_pid(pid_file);
    ASSERT_GT(shell, 0);
    pid_t launcher = parent_of(shell);
    pid_t probe = child_of(shell);
    ASSERT_GT(launcher, 0);
    ASSERT_GT(probe, 0);
    ASSERT_EQ(kill(launcher, signal), 0);
    auto status = session->wait();
    ASSERT_TRUE(status.has_value()) << "the launcher did not end";
    EXPECT_TRUE(ended_by(status, signal)) << *status;
    EXPECT_TRUE(process_gone(probe)) << "the display program outlived the launcher";
    if (!process_gone(probe)) kill(probe, SIGKILL);
    EXPECT_TRUE(same_modes(session->modes_before(), session->modes_now()));
  }
}

// Waits until `done` holds, reading the terminal meanwhile.
bool becomes(PtySession& session, const std::function<bool()>& done) {
  return session.read_until_state(done, 3s);
}

// --run N ends with the status of the line it ran: its exit status, 127
// for a program that is not found, 128 + N when signal N ended it.
TEST_F(LauncherOnTerminal, RunEndsWithTheStatusOfItsLine) {
  write_file(bin_ / "KV_SHUT.TBL", "exit 3\nsprial\nkill -USR1 $$\n");
  const int statuses[] = {3, 127, 128 + SIGUSR1};
  for (int line = 1; line <= 3; ++line) {
    SCOPED_TRACE(line);
    PtySession session((bin_ / "launcher").string(),
                       {.arguments = {"--run", std::to_string(line)},
                        .environment = {"KV_PACE=0"},
                        .directory = elsewhere_.string()});
    EXPECT_TRUE(exited_with(session.wait(), statuses[line - 1])) << session.errors();
  }
}

// A line that fails does not end the cycle: the next line runs, and what
// failed is told on standard error at the end.
TEST_F(LauncherOnTerminal, CycleGoesOnPastAFailingLine) {
  fs::copy_file(bin_dir() + "/kv_probe", bin_ / "kv_probe");
  const fs::path marker = root_ / "marker";
  write_file(bin_ / "KV_SHUT.TBL", "echo bad >> " + marker.string() + "; exit 3\necho good >> " +
                                       marker.string() + "; exec kv_probe\n");
  PtySession session((bin_ / "launcher").string(),
                     {.arguments = {"--cycle=1"}, .environment = {"KV_PACE=0"},
                      .directory = elsewhere_.string()});
  std::vector<std::string> lines;
  for (std::size_t count = 1; count < 4; ++count) {
    lines = wait_for_lines(marker, count);
    if (lines.size() >= 2 && lines.back() == "good" && lines[lines.size() - 2] == "bad") break;
  }
  ASSERT_TRUE(lines.size() >= 2 && lines.back() == "good") << session.errors();
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "x"); }));
  session.type("k");
  EXPECT_TRUE(exited_with(session.wait(), 0)) << session.errors();
  EXPECT_TRUE(has(session.errors(), "launcher: line 1 of " + table_path() +
                                        " failed with status 3; run 'launcher --run 1'\n"))
      << session.errors();
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
}

// Between turns the launcher writes nothing: no hand-back (which shows the
// cursor), no clean screen. The lines leave their frames, and the clean
// screen comes once, after the hand-back at the end: after a key or an
// orderly signal; with --keep-screen the cursor goes to the start of the
// last row instead, as a display program leaves it.
TEST_F(LauncherOnTerminal, CycleCleansTheScreenOnceAtItsEnd) {
  fs::copy_file(bin_dir() + "/kv_probe", bin_ / "kv_probe");
  const fs::path marker = root_ / "marker";
  const std::string hand_back(kHostHandBack);
  const std::string clean = hand_back + std::string(kHostCleanScreen);
  const std::string last_row = hand_back + host_keep_screen_end(24);
  struct Case : NamedCase {
    bool key;  // false: SIGTERM to the launcher
    std::vector<std::string> arguments;
    std::string end;  // what the terminal gets at the end
  };
  for (const Case& c : {Case{{"SIGTERM"}, false, {"--cycle=1"}, clean},
                        Case{{"SIGTERM, the frame kept"}, false, {"--cycle=1", "--keep-screen"}, last_row},
                        Case{{"a key"}, true, {"--cycle=1"}, clean}}) {
    SCOPED_TRACE(c.name);
    fs::remove(marker);
    write_file(bin_ / "KV_SHUT.TBL", "echo $$ >> " + marker.string() + "; exec " +
                                         (c.key ? "kv_probe" : "sleep 30") + "\n");
    PtySession session((bin_ / "launcher").string(),
                       {.arguments = c.arguments, .environment = {"KV_PACE=0"},
                        .directory = elsewhere_.string()});
    ASSERT_EQ(wait_for_lines(marker, 3).size(), 3u) << session.errors();
    session.drain();
    std::size_t turns_end = session.output().size();
    if (c.key) {
      session.type("k");
      EXPECT_TRUE(exited_with(session.wait(), 0)) << session.errors();
    } else {
      EXPECT_EQ(session.output(), "") << "the launcher wrote between turns";
      ASSERT_EQ(kill(session.pid(), SIGTERM), 0);
      EXPECT_TRUE(ended_by(session.wait(), SIGTERM)) << session.errors();
    }
    const std::string& out = session.output();
    EXPECT_TRUE(out.ends_with(c.end)) << ::testing::PrintToString(out.substr(turns_end));
    EXPECT_EQ(out.find(kHostCleanScreen),
              c.end == clean ? out.size() - kHostCleanScreen.size() : std::string::npos)
        << "a clean screen before the end";
    EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  }
}

// The launcher holds the programs' modes from one turn to the next: a key
// typed while a line that reads nothing runs (Ctrl-C, Ctrl-Z and Ctrl-\ as
// well) waits for the next line's display program, which it ends, and the
// cycle ends with status 0.
TEST_F(LauncherOnTerminal, KeyTypedBetweenProgramsIsTheNextOnesKey) {
  fs::copy_file(bin_dir() + "/kv_probe", bin_ / "kv_probe");
  const fs::path marker = root_ / "marker";
  write_file(bin_ / "KV_SHUT.TBL", "echo sleep >> " + marker.string() +
                                       "; exec sleep 30\necho probe >> " + marker.string() +
                                       "; exec kv_probe\n");
  for (const char* key : {"\x03", "\x1a", "\x1c", "k"}) {
    SCOPED_TRACE(::testing::PrintToString(key));
    fs::remove(marker);
    PtySession session((bin_ / "launcher").string(),
                       {.arguments = {"--cycle=1"}, .environment = {"KV_PACE=0"},
                        .directory = elsewhere_.string()});
    std::vector<std::string> lines = wait_for_lines(marker, 1);
    if (!lines.empty() && lines.back() != "sleep") lines = wait_for_lines(marker, 2);
    ASSERT_TRUE(!lines.empty() && lines.back() == "sleep") << session.errors();
    session.type(key);
    EXPECT_TRUE(exited_with(session.wait(), 0)) << session.errors();
    EXPECT_EQ(wait_for_lines(marker, 1).back(), "probe") << "the key did not wait for the next line";
    EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
    EXPECT_EQ(session.unread_input(), "");
  }
}

// The children of the launcher that are not zombies.
int live_children(pid_t launcher) {
  int live = 0;
  for_each_process([&](pid_t, const ProcessStat& stat) {
    if (stat.parent == launcher && stat.state != 'Z') ++live;
    return true;
  });
  return live;
}

// The children of the launcher that are zombies now.
int zombie_children(pid_t launcher) {
  int zombies = 0;
  for_each_process([&](pid_t, const ProcessStat& stat) {
    if (stat.parent == launcher && stat.state == 'Z') ++zombies;
    return true;
  });
  return zombies;
}

// A process a line detaches into a session of its own is adopted by the
// launcher, which reaps it as it ends: no zombie is left over turn after
// turn, whether the launcher holds the terminal or not.
TEST_F(LauncherOnTerminal, DetachedProcessesOfALineAreReapedAsTheyEnd) {
  const fs::path marker = root_ / "marker";
  const std::string launcher = (bin_ / "launcher").string();
  write_file(bin_ / "KV_SHUT.TBL",
             "setsid -f sleep 0.1; echo $$ >> " + marker.string() + "; exec sleep 30\n");
  struct Case : NamedCase {
    std::string program;
    std::vector<std::string> arguments;
  };
  for (const Case& c : {Case{{"holding the terminal"}, launcher, {"--cycle=1"}},
                        Case{{"standard input /dev/null"}, "/bin/sh",
                             {"-c", "exec " + launcher + " --cycle=1 </dev/null"}}}) {
    SCOPED_TRACE(c.name);
    fs::remove(marker);
    PtySession session(c.program, {.arguments = c.arguments, .environment = {"KV_PACE=0"},
                                   .directory = elsewhere_.string()});
    ASSERT_EQ(wait_for_lines(marker, 3).size(), 3u) << session.errors();
    // The third turn's detached sleep 0.1 has ended: the line is the
    // launcher's one live child.
    EXPECT_TRUE(becomes(session, [&] { return live_children(session.pid()) <= 1; }))
        << live_children(session.pid()) << " live children";
    EXPECT_TRUE(becomes(session, [&] { return zombie_children(session.pid()) == 0; }))
        << zombie_children(session.pid()) << " zombies";
    ASSERT_EQ(kill(session.pid(), SIGTERM), 0);
    EXPECT_TRUE(ended_by(session.wait(), SIGTERM));
  }
}

// A line's interactive shell puts itself in a group of its own and takes
// the terminal: at the end of the turn the launcher takes the terminal
// back from it, and that group gets the turn's signals too, so that the
// next line runs in the foreground and a signal passed on ends that shell.
TEST_F(LauncherOnTerminal, LineThatTookTheTerminalGivesItBackAtTheTurnsEnd) {
  const fs::path marker = root_ / "marker";
  write_file(bin_ / "KV_SHUT.TBL", "echo $$ >> " + marker.string() + "; bash --norc -i\n");
  PtySession session((bin_ / "launcher").string(),
                     {.arguments = {"--cycle=2"}, .environment = {"KV_PACE=0"},
                      .directory = elsewhere_.string()});
  std::vector<std::string> lines = wait_for_lines(marker, 1);
  ASSERT_EQ(lines.size(), 1u) << session.errors();
  pid_t first_bash = child_of(static_cast<pid_t>(std::stoi(lines[0])));
  ASSERT_GT(first_bash, 0);
  EXPECT_TRUE(becomes(session, [&] { return session.foreground_group() == first_bash; }))
      << "the line's shell did not take the terminal";
  lines = wait_for_lines(marker, 2);
  ASSERT_EQ(lines.size(), 2u) << "the next turn did not start";
  pid_t second = static_cast<pid_t>(std::stoi(lines[1]));
  EXPECT_TRUE(process_gone(first_bash)) << "the first turn's shell lives on";
  pid_t second_bash = child_of(second);
  EXPECT_TRUE(becomes(session, [&] { return session.foreground_group() == second_bash; }))
      << "the next line did not get the terminal";
  ASSERT_EQ(kill(session.pid(), SIGHUP), 0);
  auto status = session.wait();
  EXPECT_TRUE(ended_by(status, SIGHUP));
  EXPECT_TRUE(becomes(session, [&] { return process_gone(second_bash); }))
      << "the signal did not reach the shell that took the terminal";
  for (pid_t left : {first_bash, second_bash}) {
    if (left > 0 && !process_gone(left)) kill(left, SIGKILL);
  }
}

// A launcher killed with SIGKILL cannot pass anything on: the shell takes
// the terminal back, and the display program, whose job nobody can bring
// back now, ends by itself within a frame instead of drawing over the
// prompt: while drawing, and while it waits for a key or a resize on a
// screen smaller than the size asked for. It leaves the shell autowrap on,
// the attributes reset and the cursor shown (no clean screen), and ends
// quietly: the line's shell above it reports no hang-up.
TEST_F(LauncherOnTerminal, DisplayProgramOfAKilledLauncherEndsByItself) {
  fs::copy_file(bin_dir() + "/kv_probe", bin_ / "kv_probe");
  const fs::path pid_file = root_ / "pid";
  struct Case : NamedCase {
    const char* line;
    const char* size;
    const char* shown;  // what it writes once it runs
  };
  for (const Case& c : {Case{{"drawing"}, "kv_probe", "KV_SIZE=80x24", "x"},
                        Case{{"waiting on a screen too small"}, "kv_probe idle",
                             "KV_SIZE=200x100", "[0x0]"}}) {
    SCOPED_TRACE(c.name);
    fs::remove(pid_file);
    write_file(bin_ / "KV_SHUT.TBL", "echo $$ > " + pid_file.string() + "; " + c.line + "; :\n");
    // bash with job control, its standard error the terminal as at a prompt.
    PtySession session("/bin/sh", {.arguments = {"-c", "exec /bin/bash -mc '" +
                                                           (bin_ / "launcher").string() +
                                                           "; sleep 20' 2>&1"},
                                   .environment = {"KV_PACE=0", c.size},
                                   .directory = elsewhere_.string()});
    ASSERT_TRUE(session.read_until([&](const std::string& out) { return has(out, c.shown); }))
        << session.errors();
    pid_t line_shell = read_pid(pid_file);
    pid_t launcher = parent_of(line_shell);
    ASSERT_GT(line_shell, 0);
    ASSERT_GT(launcher, 0);
    std::size_t killed_at = session.output().size();
    ASSERT_EQ(kill(launcher, SIGKILL), 0);
    EXPECT_TRUE(becomes(session, [&] { return process_gone(line_shell); }))
        << "the display program still runs, state " << process_state(line_shell);
    if (!process_gone(line_shell)) kill(-line_shell, SIGKILL);
    session.drain();
    const std::string after = session.output().substr(killed_at);
    EXPECT_TRUE(has(after, kHostHandBack)) << ::testing::PrintToString(after);
    EXPECT_FALSE(has(after, kHostCleanScreen)) << ::testing::PrintToString(after);
    EXPECT_FALSE(has(after, "Hangup")) << ::testing::PrintToString(after);
  }
}

// A setting the launcher warns about is not warned about again by its
// line: the launcher takes it out of the line's environment, and the line
// takes the same default.
TEST_F(LauncherOnTerminal, AWarningTheLauncherGaveIsNotRepeatedByItsLine) {
  fs::copy_file(bin_dir() + "/kv_probe", bin_ / "kv_probe");
  write_file(bin_ / "KV_SHUT.TBL", "kv_probe\n");
  PtySession session(bin_ / "launcher", {.environment = {"KV_PACE=fast", "KV_SIZE=huge"},
                                         .directory = elsewhere_.string()});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "x"); }))
      << session.errors();
  session.type("q");
  EXPECT_TRUE(exited_with(session.wait(), 0));
  const std::string errors = session.errors();
  EXPECT_TRUE(has(errors, "launcher: ignoring KV_PACE=\"fast\"")) << errors;
  EXPECT_TRUE(has(errors, "launcher: ignoring KV_SIZE=\"huge\"")) << errors;
  EXPECT_FALSE(has(errors, "kv_probe: ignoring")) << errors;
}

// Started with standard input closed, the launcher gives its line no
// keyboard either: the display program ends at once, as with /dev/null.
TEST_F(LauncherOnTerminal, StandardInputClosedReachesTheLineAsNoKeyboard) {
  fs::copy_file(bin_dir() + "/kv_probe", bin_ / "kv_probe");
  write_file(bin_ / "KV_SHUT.TBL", "kv_probe\n");
  PtySession session("/bin/sh", {.arguments = {"-c", "exec " + (bin_ / "launcher").string() + " <&-"},
                                 .environment = {"KV_PACE=0"},
                                 .directory = elsewhere_.string()});
  EXPECT_TRUE(exited_with(session.wait(5s), 0)) << "the line did not end at once";
  EXPECT_FALSE(has(session.output(), "x")) << "the line drew";
}

struct StopCase : NamedCase {
  bool at_launcher;  // false: at the display program
  int signal;
  bool in_script = false;  // run by a script, in the script's process group
};

class LauncherStopped : public LauncherOnTerminal, public ::testing::WithParamInterface<StopCase> {};

// A stop aimed at the launcher or at the display program it runs stops the
// job as one (a script that runs the launcher too): the display program
// draws nothing more, the terminal is handed back to the shell, and one
// `fg` continues both.
TEST_P(LauncherStopped, StopsTheJobAsOneAndOneForegroundContinuesIt) {
  fs::copy_file(bin_dir() + "/kv_probe", bin_ / "kv_probe");
  const fs::path pid_file = root_ / "pid";
  write_file(bin_ / "KV_SHUT.TBL", "echo $$ > " + pid_file.string() + "; kv_probe; true\n");
  const std::string launcher_path = (bin_ / "launcher").string();
  PtySession session(GetParam().in_script ? "/bin/sh" : launcher_path,
                     {.arguments = GetParam().in_script
                                       ? std::vector<std::string>{"-c", launcher_path + "; true"}
                                       : std::vector<std::string>{},
                      .environment = {"KV_PACE=0"},
                      .directory = elsewhere_.string(),
                      .as_job = true,
                      .shell_takes_terminal = true});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, "x"); }))
      << session.errors();
  pid_t shell = read_pid(pid_file);
  pid_t launcher = parent_of(shell);
  pid_t probe = child_of(shell);
  ASSERT_GT(launcher, 0);
  ASSERT_GT(probe, 0);
  ASSERT_EQ(kill(GetParam().at_launcher ? launcher : probe, GetParam().signal), 0);
  EXPECT_TRUE(becomes(session, [&] { return process_state(launcher) == 'T'; }))
      << "the launcher did not stop";
  EXPECT_TRUE(becomes(session, [&] { return session.foreground_group() == session.pid(); }))
      << "the shell did not see the job stop, states " << process_state(session.program_pid())
      << process_state(launcher);
  // The display program has handed the terminal back and sleeps, stopped
  // or waiting to have the terminal again.
  EXPECT_TRUE(becomes(session, [&] {
    session.drain();
    return session.output().ends_with(kHostHandBack) && process_state(probe) != 'R';
  })) << "the display program did not stop drawing, state " << process_state(probe);
  session.drain();
  std::size_t stopped_at = session.output().size();
  session.read_for(300ms);  // nothing may come while it is stopped
  EXPECT_EQ(session.output().size(), stopped_at) << "still drawing";
  EXPECT_TRUE(session.output().ends_with(kHostHandBack)) << "stopped with the cursor hidden";
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));

  session.foreground();
  EXPECT_TRUE(session.read_until(
      [&](const std::string& out) { return out.find('x', stopped_at) != std::string::npos; }))
      << "one fg did not continue the display program, states " << process_state(launcher)
      << process_state(probe);
  session.type("q");
  EXPECT_TRUE(exited_with(session.wait(), 0));
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, LauncherStopped,
    ::testing::Values(StopCase{"LauncherTerminalStop", true, SIGTSTP},
                      StopCase{"LauncherStop", true, SIGSTOP},
                      StopCase{"LauncherTerminalInput", true, SIGTTIN},
                      StopCase{"ProgramTerminalStop", false, SIGTSTP},
                      StopCase{"LauncherInAScriptTerminalStop", true, SIGTSTP, true},
                      StopCase{"ProgramInAScriptTerminalStop", false, SIGTSTP, true}),
    case_name);

// Stops the launcher (its job with it) and continues it in the background,
// as Ctrl-Z and `bg` do; returns how much had been read by then.
std::size_t stop_then_continue_in_background(PtySession& session) {
  pid_t launcher = session.program_pid();
  EXPECT_EQ(kill(launcher, SIGTSTP), 0);
  EXPECT_TRUE(becomes(session, [&] { return process_state(launcher) == 'T'; }))
      << "the launcher did not stop";
  EXPECT_TRUE(becomes(session, [&] { return session.foreground_group() == session.pid(); }));
  session.drain();
  std::size_t continued_at = session.output().size();
  EXPECT_EQ(kill(-launcher, SIGCONT), 0);
  EXPECT_TRUE(becomes(session, [&] { return process_state(launcher) != 'T'; }));
  return continued_at;
}

// A launcher continued in the background goes on without the terminal:
// neither when its line's turn ends (and the next line runs without it too)
// nor when its job stops again does it take the terminal from the shell or
// write into it.
TEST_F(LauncherOnTerminal, ContinuedInTheBackgroundLeavesTheTerminalToTheShell) {
  const fs::path pid_file = root_ / "pid";
  write_file(bin_ / "KV_SHUT.TBL", "echo $$ >> " + pid_file.string() + "; exec sleep 30\n");
  for (bool cycle : {true, false}) {
    SCOPED_TRACE(cycle ? "the turn ends" : "the job stops");
    fs::remove(pid_file);
    PtySession session((bin_ / "launcher").string(),
                       {.arguments = {cycle ? "--cycle=1" : "--cycle=0"},
                        .environment = {"KV_PACE=0"},
                        .directory = elsewhere_.string(),
                        .as_job = true,
                        .shell_takes_terminal = true});
    std::vector<std::string> lines = wait_for_lines(pid_file, 1);
    ASSERT_EQ(lines.size(), 1u) << session.errors();
    pid_t line = static_cast<pid_t>(std::stoi(lines[0]));
    pid_t launcher = session.program_pid();
    std::size_t continued_at = stop_then_continue_in_background(session);
    if (cycle) {
      EXPECT_EQ(wait_for_lines(pid_file, 2).size(), 2u) << "the next turn did not start";
      session.read_for(200ms);  // nothing may come from the background meanwhile
    } else {
      // Sent again until it takes: a stop that comes before the launcher
      // has gone on continuing its job is undone by that.
      EXPECT_TRUE(becomes(session, [&] {
        kill(line, SIGTSTP);
        return process_state(launcher) == 'T';
      })) << "the launcher did not stop with its job, states "
          << process_state(line) << process_state(launcher);
    }
    EXPECT_EQ(session.foreground_group(), session.pid()) << "the shell lost the terminal";
    EXPECT_EQ(session.output().find(kHostHandBack, continued_at), std::string::npos)
        << "wrote into the terminal from the background";
    ASSERT_EQ(kill(launcher, SIGTERM), 0);
    kill(-launcher, SIGCONT);
    EXPECT_TRUE(ended_by(session.wait(), SIGTERM));
  }
}

// A fault of the launcher (a crash, a sanitizer's abort, or its signal
// sent from outside) while its line runs, the line's own modes in force
// and in a cycle the launcher's held ones beneath them: the terminal is
// taken back from the line and handed back as the launcher found it, and
// the launcher ends by that signal (in the sanitized build SIGSEGV, SIGBUS
// and SIGFPE end through the sanitizer's report, which exits instead).
TEST_F(LauncherOnTerminal, FaultHandsTheTerminalBackThenEndsTheLauncher) {
  const fs::path pid_file = root_ / "pid";
  write_file(bin_ / "KV_SHUT.TBL",
             "stty raw -echo; echo $$ > " + pid_file.string() + "; exec sleep 30\n");
  struct Case : NamedCase {
    int signal;
    bool sanitizer_reports;
  };
  for (const char* cycle : {"--cycle=2", "--cycle=0"}) {
    for (const Case& c : {Case{{"SIGABRT"}, SIGABRT, false}, Case{{"SIGILL"}, SIGILL, false},
                          Case{{"SIGTRAP"}, SIGTRAP, false}, Case{{"SIGSYS"}, SIGSYS, false},
                          Case{{"SIGSEGV"}, SIGSEGV, true}, Case{{"SIGBUS"}, SIGBUS, true},
                          Case{{"SIGFPE"}, SIGFPE, true}}) {
      SCOPED_TRACE(std::string(cycle) + " " + c.name);
      fs::remove(pid_file);
      PtySession session((bin_ / "launcher").string(),
                         {.arguments = {cycle}, .environment = {"KV_PACE=0"},
                          .directory = elsewhere_.string(), .as_job = true});
      ASSERT_EQ(wait_for_lines(pid_file, 1).size(), 1u) << session.errors();
      pid_t line = read_pid(pid_file);
      std::size_t killed_at = session.output().size();
      ASSERT_EQ(kill(session.program_pid(), c.signal), 0);
      auto status = session.wait();
      ASSERT_TRUE(status.has_value()) << "the launcher did not end";
      EXPECT_TRUE(ended_by(status, c.signal) ||
                  (c.sanitizer_reports && WIFEXITED(*status) && WEXITSTATUS(*status) != 0))
          << *status;
      EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
      auto handed_back = [&](const std::string& out) {
        return has(out.substr(killed_at), kHostHandBack);
      };
      EXPECT_TRUE(session.read_until(handed_back))
          << ::testing::PrintToString(session.output().substr(killed_at));
      if (line > 0) kill(line, SIGKILL);
    }
  }
}

// A stop from outside (SIGTSTP, SIGTTIN, SIGTTOU) that reaches a cycle
// between two turns, while it reads its table, stops it as a stop during a
// turn does: the terminal handed back as found, and the held modes taken
// again when it is continued in the foreground, the turns going on.
TEST_F(LauncherOnTerminal, StopBetweenTurnsHandsTheTerminalBack) {
  const fs::path marker = root_ / "marker";
  // Comment lines enough for every turn's reading of the table to take a
  // while; the lines that run something come last.
  std::string table;
  for (int i = 0; i < 400000; ++i) table += "# a comment that runs nothing\n";
  table += "echo one >> " + marker.string() + "; exec sleep 30\n";
  table += "echo two >> " + marker.string() + "; exec sleep 30\n";
  write_file(bin_ / "KV_SHUT.TBL", table);
  for (int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(signal);
    fs::remove(marker);
    PtySession session((bin_ / "launcher").string(),
                       {.arguments = {"--cycle=1"}, .environment = {"KV_PACE=0"},
                        .directory = elsewhere_.string(), .as_job = true});
    const pid_t launcher = session.program_pid();
    // Sent once a turn has ended, before the next begins. A stop that still
    // lands in the next turn (a busy machine) is let go, and tried again.
    bool between_turns = false;
    for (std::size_t turn = 1; turn <= 5 && !between_turns; ++turn) {
      ASSERT_EQ(wait_for_lines(marker, turn).size(), turn) << session.errors();
      ASSERT_TRUE(becomes(session, [&] { return live_children(launcher) == 0; }))
          << "the turn did not end";
      ASSERT_EQ(kill(launcher, signal), 0);
      ASSERT_TRUE(becomes(session, [&] { return process_state(launcher) == 'T'; }))
          << "the launcher did not stop";
      between_turns = live_children(launcher) == 0;
      if (!between_turns) session.foreground();
    }
    ASSERT_TRUE(between_turns) << "no stop landed between two turns";
    EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()))
        << "stopped with the held modes in force";
    std::size_t lines = wait_for_lines(marker, 1).size();
    session.foreground();
    EXPECT_TRUE(becomes(session, [&] {
      return !same_modes(session.modes_before(), session.modes_now());
    })) << "the held modes were not taken again";
    EXPECT_EQ(wait_for_lines(marker, lines + 1).size(), lines + 1) << "the turns did not go on";
    ASSERT_EQ(kill(launcher, SIGTERM), 0);
    EXPECT_TRUE(ended_by(session.wait(), SIGTERM));
    EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  }
}

// A line whose program takes the terminal for a group of its own, sets raw
// modes and ends leaves the foreground on a group that no longer exists:
// the launcher takes the terminal back and hands it back as after any line,
// and in a cycle the next turn has the terminal again.
TEST_F(LauncherOnTerminal, ForegroundLeftOnAGroupThatEndedIsTakenBack) {
  fs::copy_file(bin_dir() + "/kv_probe", bin_ / "kv_probe");
  {
    write_file(bin_ / "KV_SHUT.TBL", "kv_probe take-terminal; true\n");
    PtySession session((bin_ / "launcher").string(),
                       {.environment = {"KV_PACE=0"}, .directory = elsewhere_.string(),
                        .as_job = true});
    EXPECT_TRUE(exited_with(session.wait(), 0)) << session.errors();
    EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
    session.drain();
    EXPECT_TRUE(session.output().ends_with(kHostHandBack))
        << ::testing::PrintToString(session.output());
  }
  {
    // The first turn takes the terminal; the next ones only run.
    const fs::path marker = root_ / "marker";
    const fs::path taken = root_ / "taken";
    write_file(bin_ / "KV_SHUT.TBL", "if [ -e " + taken.string() + " ]; then echo $$ >> " +
                                         marker.string() + "; exec sleep 30; fi; touch " +
                                         taken.string() +
                                         "; kv_probe take-terminal; exec sleep 30\n");
    PtySession session((bin_ / "launcher").string(),
                       {.arguments = {"--cycle=1"}, .environment = {"KV_PACE=0"},
                        .directory = elsewhere_.string(), .as_job = true});
    std::vector<std::string> lines = wait_for_lines(marker, 1);
    ASSERT_EQ(lines.size(), 1u) << session.errors();
    pid_t second = static_cast<pid_t>(std::stoi(lines[0]));
    EXPECT_TRUE(becomes(session, [&] { return session.foreground_group() == second; }))
        << "the next turn ran without the terminal, foreground " << session.foreground_group();
    ASSERT_EQ(kill(session.program_pid(), SIGTERM), 0);
    EXPECT_TRUE(ended_by(session.wait(), SIGTERM));
    EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  }
}

// When /bin/sh cannot be executed each turn of a cycle fails; the terminal,
// which the start of each gave to a child that then could not run it, is
// the launcher's again, and the cycle ends with it handed back as found.
TEST_F(LauncherOnTerminal, InterpreterThatCannotRunLeavesTheTerminalToTheLauncher) {
  // A mount namespace, to put a file that cannot be run in place of /bin/sh.
  const char* probe = "/usr/bin/unshare -m /bin/sh -c 'mount --bind /dev/null /bin/sh' 2>/dev/null";
  if (geteuid() != 0 || std::system(probe) != 0) {
    GTEST_SKIP() << "needs root and unshare for a mount namespace";
  }
  write_file(bin_ / "KV_SHUT.TBL", "true\n");
  const fs::path not_runnable = root_ / "not-runnable";
  write_file(not_runnable, "#!/nothing\n");
  fs::permissions(not_runnable, fs::perms::owner_read | fs::perms::owner_write);
  PtySession session("/usr/bin/unshare",
                     {.arguments = {"-m", "/bin/sh", "-c",
                                    "mount --bind " + not_runnable.string() + " /bin/sh && exec " +
                                        (bin_ / "launcher").string() + " --cycle=1"},
                      .environment = {"KV_PACE=0"},
                      .directory = elsewhere_.string()});
  EXPECT_TRUE(exited_with(session.wait(), 127)) << session.errors();
  EXPECT_TRUE(has(session.errors(), "cannot start /bin/sh")) << session.errors();
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
}

// On a terminal that shows escape sequences as text (TERM=dumb, an
// editor's shell buffer) the launcher writes none: no hand-back after its
// line, no clean screen at a cycle's end, and its message as plain lines,
// without the clear before it.
TEST_F(LauncherOnTerminal, DumbTerminalGetsNoEscapeSequence) {
  struct Case : NamedCase {
    const char* table;  // nullptr: none
    std::vector<std::string> arguments;
    int status;
  };
  for (const Case& c : {Case{{"a line"}, "true\n", {}, 0},
                        Case{{"a cycle"}, "true\n", {"--cycle=1"}, 0},
                        Case{{"a message"}, nullptr, {}, 1},
                        Case{{"a message in a cycle"}, nullptr, {"--cycle=1"}, 1}}) {
    SCOPED_TRACE(c.name);
    fs::remove(bin_ / "KV_SHUT.TBL");
    if (c.table != nullptr) write_file(bin_ / "KV_SHUT.TBL", c.table);
    PtySession session((bin_ / "launcher").string(),
                       {.arguments = c.arguments, .environment = {"KV_PACE=0", "TERM=dumb"},
                        .directory = elsewhere_.string()});
    if (c.table == nullptr) {
      ASSERT_TRUE(session.read_until(
          [&](const std::string& out) { return has(out, table_path()); }))
          << session.output();
      session.type("k");
    }
    EXPECT_TRUE(exited_with(session.wait(), c.status)) << session.errors();
    session.drain();
    EXPECT_EQ(session.output().find('\x1b'), std::string::npos)
        << ::testing::PrintToString(session.output());
    EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  }
}

// However the command ended, the terminal is handed back as the launcher
// found it: its modes, autowrap, the attributes and the cursor.
TEST_F(LauncherOnTerminal, TerminalHandedBackHoweverTheCommandEnded) {
  fs::copy_file(bin_dir() + "/kv_probe", bin_ / "kv_probe");
  const fs::path pid_file = root_ / "pid";
  {
    write_file(bin_ / "KV_SHUT.TBL", "stty raw -echo; printf '\\033[?25l\\033[31m'\n");
    auto session = start(bin_);
    EXPECT_TRUE(exited_with(session->wait(), 0)) << session->errors();
    EXPECT_TRUE(same_modes(session->modes_before(), session->modes_now()));
    EXPECT_EQ(session->output(), "\x1b[?25l\x1b[31m" + std::string(kHostHandBack));
  }
  {
    write_file(bin_ / "KV_SHUT.TBL", "echo $$ > " + pid_file.string() + "; exec kv_probe\n");
    auto session = start(bin_);
    ASSERT_TRUE(session->read_until([](const std::string& out) { return has(out, "x"); }));
    EXPECT_FALSE(same_modes(session->modes_before(), session->modes_now()));
    ASSERT_EQ(kill(read_pid(pid_file), SIGKILL), 0);
    EXPECT_TRUE(exited_with(session->wait(), 0));
    EXPECT_TRUE(same_modes(session->modes_before(), session->modes_now()));
    const std::string& out = session->output();
    EXPECT_TRUE(out.ends_with(kHostHandBack)) << ::testing::PrintToString(out);
  }
}

// The siblings in a directory whose name holds ":" are the ones run, not
// programs of the same name found elsewhere on PATH.
TEST_F(LauncherOnTerminal, SiblingFoundInADirectoryWithAColon) {
  const fs::path odd = root_ / "odd:dir";
  install(odd);
  const fs::path marker = root_ / "marker";
  for (const fs::path& where : {odd, elsewhere_}) {
    write_file(where / "kv_sibling", "#!/bin/sh\necho " + where.filename().string() + " > " +
                                         marker.string() + "\n");
    fs::permissions(where / "kv_sibling", fs::perms::owner_all);
  }
  write_file(odd / "KV_SHUT.TBL", "kv_sibling\n");
  auto session = std::make_unique<PtySession>(
      "/usr/bin/env",
      PtyOptions{.arguments = {"PATH=" + elsewhere_.string() + ":/usr/bin:/bin",
                               (odd / "launcher").string()},
                 .directory = elsewhere_.string()});
  EXPECT_TRUE(exited_with(session->wait(), 0)) << session->errors();
  EXPECT_EQ(read_file(marker), "odd:dir\n");
}

// Where its own directory cannot be found (no /proc and a bare name, or a
// path longer than the system can name) the launcher says so and runs
// nothing, not even the table of the directory it was started in.
class LauncherWithoutItsDirectory : public LauncherOnTerminal {
 protected:
  // Whether the script sees the system's /proc.
  enum class Proc {
    shown,
    hidden,  // in a mount namespace whose /proc is an empty tmpfs
  };
  // Runs `script` with sh on the terminal, with /proc as `proc` says.
  std::unique_ptr<PtySession> run_script(const std::string& script, Proc proc) {
    if (proc == Proc::shown) {
      return std::make_unique<PtySession>(
          "/bin/sh", PtyOptions{.arguments = {"-c", script},
                                .environment = {"KV_PACE=0"},
                                .directory = elsewhere_.string()});
    }
    return std::make_unique<PtySession>(
        "/usr/bin/unshare",
        PtyOptions{.arguments = {"-m", "/bin/sh", "-c", "mount -t tmpfs none /proc && " + script},
                   .environment = {"KV_PACE=0"},
                   .directory = elsewhere_.string()});
  }
  // A mount namespace needs root and unshare(1).
  static bool can_hide_proc() {
    return geteuid() == 0 &&
           std::system("/usr/bin/unshare -m /bin/sh -c 'mount -t tmpfs none /proc' 2>/dev/null") == 0;
  }
  void SetUp() override {
    LauncherOnTerminal::SetUp();
    write_file(elsewhere_ / "KV_SHUT.TBL", "touch " + (root_ / "ran").string() + "\n");
    write_file(bin_ / "KV_SHUT.TBL", "touch " + (root_ / "beside").string() + "\n");
  }
};

TEST_F(LauncherWithoutItsDirectory, WithoutProcItsPathComesFromArgv0) {
  if (!can_hide_proc()) GTEST_SKIP() << "needs root and unshare for a mount namespace";
  const std::string launcher = (bin_ / "launcher").string();
  auto session = run_script("exec " + launcher, Proc::hidden);
  // Its status is not looked at: the sanitizers' leak check, which cannot
  // run without /proc, fails it in the test build.
  EXPECT_TRUE(session->wait().has_value()) << session->errors();
  EXPECT_TRUE(fs::exists(root_ / "beside")) << "the table beside it was not run";
  EXPECT_FALSE(fs::exists(root_ / "ran"));
}

TEST_F(LauncherWithoutItsDirectory, WithoutProcAndABareNameNothingRuns) {
  if (!can_hide_proc()) GTEST_SKIP() << "needs root and unshare for a mount namespace";
  for (const char* option : {"", " --check"}) {
    SCOPED_TRACE(option);
    auto session = run_script("PATH=" + bin_.string() + " exec launcher" + option, Proc::hidden);
    auto status = session->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << *status;
    EXPECT_TRUE(has(session->errors(), "launcher: cannot find its own directory: "))
        << session->errors();
    EXPECT_EQ(session->output().find('\x1b'), std::string::npos) << "it touched the screen";
    EXPECT_FALSE(fs::exists(root_ / "ran"));
    EXPECT_FALSE(fs::exists(root_ / "beside"));
  }
}

TEST_F(LauncherWithoutItsDirectory, PathLongerThanTheSystemNamesRunsNothing) {
  // Made and started a step at a time: the whole path is too long to name.
  const std::string step(200, 'd');
  std::string script = "cd " + root_.string();
  for (int i = 0; i < 24; ++i) script += " && mkdir " + step + " && cd -P " + step;
  script += " && cp " + (bin_ / "launcher").string() + " . && echo 'touch " + (root_ / "ran").string() +
            "' > KV_SHUT.TBL && exec ./launcher";
  auto session = run_script(script, Proc::shown);
  auto status = session->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << *status << session->errors();
  EXPECT_TRUE(has(session->errors(), "launcher: cannot find its own directory: "))
      << session->errors();
  EXPECT_FALSE(fs::exists(root_ / "ran"));
  std::system(("rm -rf " + (root_ / step).string()).c_str());
}

// --check, --list and --run N leave the terminal alone: no mode change and
// no escape sequence of their own.
TEST_F(LauncherOnTerminal, TableOptionsTouchTheTerminalNotAtAll) {
  write_file(bin_ / "KV_SHUT.TBL", "echo one\n\n");
  for (const char* option : {"--check", "--list", "--run"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> arguments = {option};
    if (std::string(option) == "--run") arguments.push_back("1");
    PtySession session((bin_ / "launcher").string(),
                       {.arguments = arguments, .directory = elsewhere_.string()});
    EXPECT_TRUE(exited_with(session.wait(), 1));
    EXPECT_EQ(session.output().find('\x1b'), std::string::npos) << session.output();
    std::string report = session.output() + session.errors();
    EXPECT_TRUE(has(report, table_path() + ":2: empty line")) << report;
    EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  }
}

// Started in the background (`launcher &`) with a table it cannot run, the
// launcher waits for the foreground before it clears the screen and shows
// its message, as a display program waits before it draws; `fg` shows it.
TEST_F(LauncherOnTerminal, MessageWaitsForTheForeground) {
  PtySession session((bin_ / "launcher").string(),
                     {.environment = {"KV_PACE=0", "KV_ENCODING=utf-8"},
                      .directory = elsewhere_.string(),
                      .as_job = true,
                      .in_background = true});
  ASSERT_TRUE(becomes(session, [&] { return process_state(session.program_pid()) == 'T'; }))
      << "did not stop in the background";
  session.read_for(100ms);  // nothing is to come while it is stopped
  EXPECT_EQ(session.output(), "") << "drew over the shell from the background";
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
  session.foreground();
  ASSERT_TRUE(session.read_until([](const std::string& out) { return has(out, kPromptUtf8); }))
      << session.errors();
  EXPECT_TRUE(has(session.output(), kProgramClear));
  session.type("k");
  EXPECT_TRUE(exited_with(session.wait(), 1));
  EXPECT_TRUE(same_modes(session.modes_before(), session.modes_now()));
}

}  // namespace
}  // namespace kv::testing
