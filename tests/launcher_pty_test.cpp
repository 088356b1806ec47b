// The launcher on a real pseudo-terminal, copied into a temporary directory
// and started from another one: its messages, the key it waits for, its
// exit status, and the line it runs.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "tests/support/pty_session.h"
#include "tests/support/screen_model.h"

namespace kv::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool exited_with(const std::optional<int>& status, int code) {
  return status.has_value() && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// The text of a row as it shows, a wide character once, up to the first
// cell never written.
std::string shown(const ScreenModel& screen, int row) {
  std::string text;
  for (int column = 1; column <= 80; ++column) {
    Cell cell = screen.cell(row, column);
    if (cell.text.empty()) break;
    text += cell.text;
    if (cell.width == 2) ++column;
  }
  return text;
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

  fs::path root_, bin_, elsewhere_;
};

struct ErrorCase {
  const char* name;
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
};
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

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

TEST_P(LauncherError, ShowsItsMessageAsJapaneseText) {
  auto session = start(bin_, {"KV_ENCODING=utf-8"});
  ASSERT_TRUE(session->read_until([](const std::string& out) { return has(out, kPromptUtf8); }));
  session->read_for(100ms);
  ScreenModel screen;
  screen.fill('Q');
  screen.feed_utf8(session->output());
  EXPECT_EQ(shown(screen, 1), table_path() + GetParam().utf8);
  EXPECT_EQ(shown(screen, 2), kPromptUtf8);
  EXPECT_TRUE(screen.blank(3, 1)) << "the screen was not cleared";
  EXPECT_TRUE(screen.blank(24, 80)) << "the screen was not cleared";
  EXPECT_EQ(screen.cursor_row(), 4) << "an empty line follows the prompt";
  expect_key_then_status_one(*session);
}

TEST_P(LauncherError, SendsTheExactShiftJisBytes) {
  auto session = start(bin_, {"KV_ENCODING=sjis"});
  ASSERT_TRUE(session->read_until([](const std::string& out) { return has(out, kPromptSjis); }));
  session->read_for(100ms);
  // The messages go out before the key is asked for, while the terminal
  // still turns each line feed into CR LF: undo that to see the bytes sent.
  std::string out = session->output();
  for (auto at = out.find("\r\r\n"); at != std::string::npos; at = out.find("\r\r\n", at)) {
    out.erase(at, 1);
  }
  std::string expected = table_path() + GetParam().sjis + "\r\n" + kPromptSjis + "\r\n\r\n";
  auto clear = out.find("\x1b[2J");
  ASSERT_NE(clear, std::string::npos);
  auto message = out.find(expected);
  ASSERT_NE(message, std::string::npos) << out;
  EXPECT_LT(clear, message);
  EXPECT_EQ(out.size(), message + expected.size()) << "something after the prompt";
  expect_key_then_status_one(*session);
}

INSTANTIATE_TEST_SUITE_P(Errors, LauncherError, ::testing::ValuesIn(kErrors),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(LauncherOnTerminal, GoodTableRunsExactlyOneLineAndShowsNothing) {
  const fs::path marker = root_ / "marker";
  std::string table;
  for (const char* word : {"alpha", "beta", "gamma", "delta", "epsilon"}) {
    table += std::string("echo ") + word + " >> " + marker.string() + "\r\n";
  }
  write_file(bin_ / "KV_SHUT.TBL", table);
  auto session = start(bin_);
  EXPECT_TRUE(exited_with(session->wait(), 0));
  session->read_for(50ms);
  EXPECT_EQ(session->output(), "") << "the launcher wrote to the terminal";
  std::string ran = read_file(marker);
  ASSERT_EQ(std::count(ran.begin(), ran.end(), '\n'), 1) << ran;
  EXPECT_TRUE(has(table, "echo " + ran.substr(0, ran.size() - 1) + " >> ")) << ran;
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
  session->read_for(100ms);
  EXPECT_FALSE(session->wait(100ms).has_value()) << "the launcher ended on SIGINT";
  session->type("qr");
  EXPECT_TRUE(exited_with(session->wait(), 0));
  EXPECT_TRUE(same_modes(session->modes_before(), session->modes_now()));
  EXPECT_EQ(session->unread_input(), "r");
}

}  // namespace
}  // namespace kv::testing
