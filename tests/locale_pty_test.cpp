// The programs under the user's locale, on a real pseudo-terminal: the bytes
// follow the locale's codeset (a glyph it cannot hold drawn by a stand-in it
// holds), the launcher's messages its language, and a terminal too small
// for the size asked for says so. The locales are made for the test
// (tests/make_locales.cmake) and read through LOCPATH.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "harness/cases.h"
#include "harness/glyphs.h"
#include "harness/pty_session.h"
#include "harness/screen_model.h"
#include "harness/text.h"

namespace kv::testing {
namespace {

namespace fs = std::filesystem;

const std::string kLocpath = std::string("LOCPATH=") + KV_TEST_LOCALES;

// The bytes beyond ASCII in `out` once every `allowed` is taken out.
std::string beyond_ascii(std::string out, std::string_view allowed) {
  if (!allowed.empty()) {
    for (auto at = out.find(allowed); at != std::string::npos; at = out.find(allowed, at)) {
      out.erase(at, allowed.size());
    }
  }
  std::string found;
  for (char c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) found += c;
  }
  return found;
}

struct CodesetCase : NamedCase {
  std::vector<std::string> environment;
  std::vector<std::string> arguments;
  std::string_view dot;  // spiral's middle dot as the terminal gets it
  bool through_launcher = false;  // run as the launcher's line, the settings given to the launcher
};

// LANG=C and POSIX hold only ASCII, Latin-1 the middle dot U+00B7 but no
// katakana; an encoding and glyphs given win over the locale.
const CodesetCase kCodesets[] = {
    {"C", {"LANG=C"}, {}, kMiddleDotAscii},
    {"Posix", {"LANG=POSIX"}, {}, kMiddleDotAscii},
    {"UnsetLocale", {"LANG="}, {}, kMiddleDotAscii},
    {"Latin1", {"LANG=en_US.ISO-8859-1"}, {}, "\xB7"},
    {"Latin1OnTheConsole", {"LANG=en_US.ISO-8859-1", "TERM=linux"}, {}, "\xB7"},
    {"EnglishUtf8", {"LANG=en_US.UTF-8"}, {}, kMiddleDotUtf8},
    {"JapaneseUtf8", {"LANG=ja_JP.UTF-8"}, {}, kMiddleDotUtf8},
    {"CategoryOverLang", {"LANG=en_US.UTF-8", "LC_CTYPE=C"}, {}, kMiddleDotAscii},
    {"CGivenUtf8Katakana", {"LANG=C"}, {"--encoding=utf-8", "--glyphs=katakana"}, kMiddleDotUtf8},
    {"CGivenUtf8Plain", {"LANG=C"}, {"--encoding=utf-8", "--glyphs=plain"}, kMiddleDotPlain},
    {"CVariablesUtf8Katakana",
     {"LANG=C", "KV_ENCODING=utf-8", "KV_GLYPHS=katakana"},
     {},
     kMiddleDotUtf8},
    {"CGivenSjis", {"LANG=C"}, {"--encoding=sjis"}, kMiddleDotSjis},
    {"LauncherPassesGivenOn",
     {"LANG=C"},
     {"--encoding=utf-8", "--glyphs=katakana"},
     kMiddleDotUtf8,
     true},
    {"LauncherLineInC", {"LANG=C"}, {}, kMiddleDotAscii, true},
};

class Codeset : public ::testing::TestWithParam<CodesetCase> {};

// spiral's chain, every byte of it in the codeset: its middle dot in the
// form expected, and nothing else beyond ASCII.
TEST_P(Codeset, SpiralSendsOnlyWhatTheCodesetHolds) {
  const CodesetCase& c = GetParam();
  std::vector<std::string> environment = c.environment;
  environment.push_back(kLocpath);
  environment.push_back("KV_PACE=0");
  std::string program = bin_dir() + "/spiral";
  std::string table;
  if (c.through_launcher) {
    char name[] = "/tmp/kv_locale_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    table = std::string(name) + "/KV_SHUT.TBL";
    std::ofstream(table) << "spiral\n";
    program = bin_dir() + "/launcher";
  }
  std::vector<std::string> arguments = c.arguments;
  if (c.through_launcher) arguments.push_back("--table=" + table);
  PtySession session(program, {.arguments = arguments, .environment = environment});
  // A few passes of the chain, in whatever form its dot takes.
  ASSERT_TRUE(session.read_until([](const std::string& out) { return count_of(out, "\x1b[") > 400; }))
      << session.errors();
  session.type("q");
  EXPECT_TRUE(exited_with(session.wait(), 0));
  if (c.through_launcher) fs::remove_all(fs::path(table).parent_path());
  const std::string& out = session.output();
  EXPECT_GT(count_of(out, c.dot), 2u) << ::testing::PrintToString(out.substr(0, 400));
  EXPECT_EQ(beyond_ascii(out, c.dot), "") << "bytes the codeset does not hold, or another form";
  EXPECT_EQ(session.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Locales, Codeset, ::testing::ValuesIn(kCodesets), case_name);

struct KeyCase : NamedCase {
  const char* locale;
  std::string key;  // one key: one character of the locale's codeset
};

const KeyCase kKeys[] = {
    {"Latin1", "LANG=en_US.ISO-8859-1", "\xE9"},
    {"Utf8", "LANG=en_US.UTF-8", "\xC3\xA9"},
    {"C", "LANG=C", "\xE9"},
    {"EucJp", "LANG=ja_JP.EUC-JP", "\xA4\xA2"},
    // A lead byte and a letter that is no part of its character: the lead
    // alone is the key, and the letter stays.
    {"EucJpLeadAlone", "LANG=ja_JP.EUC-JP", "\xA4"},
};

class Key : public ::testing::TestWithParam<KeyCase> {};

// A key beyond ASCII is one character of the locale's codeset: it ends the
// program and what is typed after it stays for the shell.
TEST_P(Key, IsOneCharacterOfTheCodeset) {
  const KeyCase& c = GetParam();
  PtySession session(bin_dir() + "/spiral",
                     {.environment = {c.locale, kLocpath, "KV_PACE=0"}});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return count_of(out, "\x1b[") > 50; }));
  session.type(c.key + "z");
  EXPECT_TRUE(exited_with(session.wait(), 0));
  EXPECT_EQ(session.unread_input(), "z");
}

INSTANTIATE_TEST_SUITE_P(Locales, Key, ::testing::ValuesIn(kKeys), case_name);

struct MessageCase : NamedCase {
  std::vector<std::string> environment;
  bool japanese;  // the Japanese message is on the screen, rows 1 and 2
  bool english;   // the English one is, under it or alone
};

const MessageCase kMessages[] = {
    {"JapaneseUtf8", {"LANG=ja_JP.UTF-8"}, true, false},
    {"JapaneseMessagesOnly", {"LANG=en_US.UTF-8", "LC_MESSAGES=ja_JP.UTF-8"}, true, false},
    {"EnglishUtf8", {"LANG=en_US.UTF-8"}, true, true},
    {"CUtf8", {"LANG=C.UTF-8"}, true, true},
    {"AllOverMessages", {"LC_MESSAGES=ja_JP.UTF-8", "LC_ALL=en_US.UTF-8"}, true, true},
    {"C", {"LANG=C"}, false, true},
    {"Posix", {"LANG=POSIX"}, false, true},
    {"Latin1", {"LANG=en_US.ISO-8859-1"}, false, true},
    {"JapaneseOnTheConsole", {"LANG=ja_JP.UTF-8", "TERM=linux"}, false, true},
};

class Message : public ::testing::TestWithParam<MessageCase> {};

// A missing table: the Japanese message where the locale's codeset (and
// the terminal's font) holds Japanese, the English one under it unless the
// language is Japanese, or alone; the English line on standard error too.
TEST_P(Message, ShowsWhatTheUserCanRead) {
  const MessageCase& c = GetParam();
  char name[] = "/tmp/kv_locale_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string table = std::string(name) + "/KV_SHUT.TBL";
  std::vector<std::string> environment = c.environment;
  environment.push_back(kLocpath);
  environment.push_back("KV_PACE=0");
  PtySession session(bin_dir() + "/launcher",
                     {.arguments = {"--table=" + table}, .environment = environment});
  const std::string prompt = c.english ? "Press any key." : "何かキーを押してください";
  ASSERT_TRUE(session.read_until([&](const std::string& out) { return has(out, prompt); }));
  session.type("k");
  EXPECT_TRUE(exited_with(session.wait(), 1));
  fs::remove_all(name);
  const std::string out = session.output();
  if (!c.japanese) {
    EXPECT_EQ(beyond_ascii(out, ""), "") << "bytes beyond ASCII";
  }
  ScreenModel screen;
  screen.fill('Q');
  screen.feed_utf8(out);
  int row = 1;
  if (c.japanese) {
    EXPECT_EQ(screen.shown_text(row), table + "がありません．．．");
    EXPECT_EQ(screen.shown_text(row + 1), "何かキーを押してください");
    row += 3;
  }
  if (c.english) {
    EXPECT_EQ(screen.shown_text(row), table + " does not exist...");
    EXPECT_EQ(screen.shown_text(row + 1), "Press any key.");
    row += 3;
  }
  EXPECT_EQ(screen.cursor_row(), row) << "an empty line after the last prompt";
  for (int blank = 1; blank <= 24; ++blank) {
    if (blank < row && (blank - 1) % 3 != 2) continue;
    EXPECT_TRUE(screen.blank(blank, 1)) << "row " << blank;
  }
  EXPECT_TRUE(has(session.errors(), "no table " + table + ": No such file or directory"))
      << session.errors();
}

INSTANTIATE_TEST_SUITE_P(Locales, Message, ::testing::ValuesIn(kMessages), case_name);

struct TooSmallCase : NamedCase {
  const char* asked;
  int rows, columns;    // the terminal's
  int row, column;      // where the line starts
  std::string line;     // what it shows
};

const TooSmallCase kTooSmall[] = {
    {"Wide", "200x50", 24, 80, 12, 4,
     "Asked for 200x50, the terminal has 80x24: enlarge it or press a key to end"},
    {"Largest", "999x999", 50, 200, 25, 63,
     "Asked for 999x999, the terminal has 200x50: enlarge it or press a key to end"},
    {"Narrow", "80x24", 3, 40, 2, 2, "80x24 asked, terminal 40x3; a key ends"},
    {"Cut", "200x50", 1, 10, 1, 1, "200x50 ask"},
    {"OneCell", "200x50", 1, 1, 1, 1, "2"},
    {"Lower", "80x24", 20, 80, 10, 4,
     "Asked for 80x24, the terminal has 80x20: enlarge it or press a key to end"},
};

class TooSmall : public ::testing::TestWithParam<TooSmallCase> {};

// The size asked for does not fit: one line centred on the terminal, cut
// to its width and nothing else on it (no wrap, no scroll), in ASCII; the
// program waits for a key.
TEST_P(TooSmall, SaysWhatIsAskedAndWhatTheTerminalHas) {
  const TooSmallCase& c = GetParam();
  for (const char* program : {"spiral", "bounce"}) {
    SCOPED_TRACE(program);
    PtySession session(bin_dir() + "/" + program,
                       {.environment = {std::string("KV_SIZE=") + c.asked, "KV_PACE=0", "LANG=C"},
                        .rows = c.rows,
                        .columns = c.columns});
    ASSERT_TRUE(session.read_until([&](const std::string& out) { return has(out, c.line); }))
        << ::testing::PrintToString(session.output());
    EXPECT_EQ(session.wait(std::chrono::milliseconds(0)), std::nullopt) << "did not wait";
    session.type("q");
    EXPECT_TRUE(exited_with(session.wait(), 0));
    ScreenModel screen(c.rows, c.columns);
    screen.fill('Q');
    // Up to the hand-back, which leaves the clean screen.
    const std::string out = session.output();
    screen.feed_utf8(out.substr(0, out.rfind(kHostHandBack)));
    for (int row = 1; row <= c.rows; ++row) {
      std::string expected(static_cast<std::size_t>(c.columns), ' ');
      if (row == c.row) expected.replace(static_cast<std::size_t>(c.column - 1), c.line.size(), c.line);
      EXPECT_EQ(screen.row_text(row), expected) << "row " << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, TooSmall, ::testing::ValuesIn(kTooSmall), case_name);

// A resize that still leaves the terminal too small tells the new size; one
// that makes room starts the drawing.
TEST(TooSmallResized, TellsTheNewSizeThenDraws) {
  PtySession session(bin_dir() + "/spiral", {.environment = {"KV_SIZE=100x30", "KV_PACE=0"}});
  const std::string first = "Asked for 100x30, the terminal has 80x24";
  ASSERT_TRUE(session.read_until([&](const std::string& out) { return has(out, first); }));
  session.resize(28, 90);
  const std::string second = "Asked for 100x30, the terminal has 90x28";
  ASSERT_TRUE(session.read_until([&](const std::string& out) { return has(out, second); }))
      << ::testing::PrintToString(session.output());
  std::size_t told = session.output().size();
  session.resize(30, 100);
  ASSERT_TRUE(session.read_until([&](const std::string& out) {
    return count_of(out.substr(told), "\x1b[") > 100;
  })) << "did not start drawing";
  session.type("q");
  EXPECT_TRUE(exited_with(session.wait(), 0));
  EXPECT_FALSE(has(session.output().substr(told), "Asked for")) << "told once room was made";
}

}  // namespace
}  // namespace kv::testing
