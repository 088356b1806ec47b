// What the programs show on the Linux text console, checked against the
// Unicode tables of Debian's console fonts as the system has them (read
// with psfgettable from the fonts of console-setup): under TERM=linux every
// character each display program and the launcher's message show must be in
// every font checked, at 80 by 24 and at another size; elsewhere
// (TERM=xterm-256color) the half-width katakana stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "display_programs.h"
#include "harness/cases.h"
#include "harness/glyphs.h"
#include "harness/pty_session.h"
#include "harness/shell.h"
#include "harness/stream_reader.h"
#include "harness/text.h"

namespace kv::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kFontDirectory[] = "/usr/share/consolefonts";
// console-setup's font for a UTF-8 locale of a Latin script: CODESET
// Lat15, FONTFACE Fixed, FONTSIZE 8x16.
constexpr char kDefaultFont[] = "Lat15-Fixed16.psf.gz";

// The code points of one font's Unicode table, as psfgettable prints it
// ("0x041\tU+0041" and more "U+...." on the line for a glyph of several).
std::set<char32_t> font_table(const fs::path& font) {
  std::string command = "zcat -f '" + font.string() + "' | psfgettable - 2>/dev/null";
  std::set<char32_t> table;
  std::istringstream words(run_shell(command).out);
  for (std::string word; words >> word;) {
    if (word.starts_with("U+")) {
      table.insert(static_cast<char32_t>(std::strtoul(word.c_str() + 2, nullptr, 16)));
    }
  }
  return table;
}

// The fonts console-setup gives the Latin scripts and the wide Unicode
// sets (Lat15, Lat2, Lat38, Lat7, Uni1, Uni2, Uni3 in every face and size),
// and what all of them hold.
struct ConsoleFonts {
  std::vector<std::string> names;
  std::set<char32_t> held_by_all;
};

const ConsoleFonts& console_fonts() {
  static const ConsoleFonts fonts = [] {
    ConsoleFonts f;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kFontDirectory, error)) {
      std::string name = entry.path().filename().string();
      bool latin_or_unicode = name.starts_with("Lat") || name.starts_with("Uni");
      if (!name.ends_with(".psf.gz") || !latin_or_unicode) continue;
      std::set<char32_t> table = font_table(entry.path());
      if (table.empty()) continue;
      if (f.names.empty()) {
        f.held_by_all = table;
      } else {
        std::erase_if(f.held_by_all, [&](char32_t c) { return !table.contains(c); });
      }
      f.names.push_back(name);
    }
    return f;
  }();
  return fonts;
}

// The characters of `out` that some checked font lacks, as "U+XXXX".
std::string missing_from_fonts(const std::string& out) {
  std::set<char32_t> missing;
  for (char32_t c : characters_shown(out)) {
    if (!console_fonts().held_by_all.contains(c)) missing.insert(c);
  }
  std::string text;
  for (char32_t c : missing) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X ", static_cast<unsigned>(c));
    text += code;
  }
  return text;
}

TEST(ConsoleFonts, TheSystemHasTheDefaultFontAndItsTable) {
  const ConsoleFonts& fonts = console_fonts();
  ASSERT_FALSE(fonts.names.empty()) << "no console font read from " << kFontDirectory
                                    << " (packages console-setup-linux and kbd)";
  EXPECT_NE(std::find(fonts.names.begin(), fonts.names.end(), kDefaultFont), fonts.names.end());
  EXPECT_TRUE(fonts.held_by_all.contains(U'A'));
  EXPECT_FALSE(fonts.held_by_all.contains(U'\uFF65')) << "a font with the katakana";
}

// The display programs built in this tree, each with what it must have
// shown before it is ended: on the console the stand-ins, elsewhere the
// katakana. A program not named here runs for a while.
struct Shows {
  const char* program;
  std::vector<std::string_view> on_console;
  std::vector<std::string_view> elsewhere;
};
const Shows kShows[] = {
    {"spiral", {kMiddleDotPlain}, {kMiddleDotUtf8}},
    {"duel", {kCallStandIn, kMiddleDotPlain}, {kCallUtf8, kMiddleDotUtf8}},
};

struct ProgramCase {
  std::string program;
  ScreenSize size;
  bool console;  // TERM=linux; else TERM=xterm-256color
};

std::vector<ProgramCase> program_cases() {
  std::vector<ProgramCase> cases;
  for (const DisplayProgram& program : kv::display_programs) {
    for (ScreenSize size : {ScreenSize{24, 80}, ScreenSize{16, 48}}) {
      cases.push_back({program.name, size, true});
    }
  }
  for (const Shows& shows : kShows) cases.push_back({shows.program, ScreenSize{24, 80}, false});
  return cases;
}

std::string program_case_name(const ::testing::TestParamInfo<ProgramCase>& info) {
  return info.param.program + (info.param.console ? "Console" : "Xterm") +
         size_name(info.param.size);
}

std::ostream& operator<<(std::ostream& out, const ProgramCase& c) {
  return out << c.program << (c.console ? " on the console at " : " on xterm at ")
             << size_name(c.size);
}

// Output up to the moment every text `wanted` has appeared, in that order.
bool shows_in_order(const std::string& out, const std::vector<std::string_view>& wanted) {
  std::size_t at = 0;
  for (std::string_view text : wanted) {
    at = out.find(text, at);
    if (at == std::string::npos) return false;
  }
  return true;
}

class ProgramOnTerminal : public ::testing::TestWithParam<ProgramCase> {};

// Run until it has shown its stand-ins on the console, or its katakana
// elsewhere (a meeting of duel comes after some seconds of walking), then
// a key ends it.
TEST_P(ProgramOnTerminal, ShowsOnlyWhatTheFontHolds) {
  const ProgramCase& c = GetParam();
  std::vector<std::string_view> wanted;
  std::vector<std::string_view> unwanted;  // the other form: seen, it ends the wait at once
  for (const Shows& shows : kShows) {
    if (c.program != shows.program) continue;
    wanted = c.console ? shows.on_console : shows.elsewhere;
    unwanted = c.console ? shows.elsewhere : shows.on_console;
  }
  // The clock runs the whole-second waits (duel's) at once.
  std::vector<std::string> environment = fast_clock();
  environment.insert(environment.end(), {"KV_PACE=0", "KV_ENCODING=utf-8",
                                         c.console ? "TERM=linux" : "TERM=xterm-256color"});
  PtySession session(bin_dir() + "/" + c.program,
                     {.environment = environment,
                      .rows = c.size.rows,
                      .columns = c.size.columns});
  if (wanted.empty()) {
    // Some frames of its drawing to look at.
    ASSERT_TRUE(session.read_until([](const std::string& out) { return out.size() > 8000; }, 60s));
  } else {
    ASSERT_TRUE(session.read_until(
        [&](const std::string& out) {
          return shows_in_order(out, wanted) || shows_in_order(out, unwanted);
        },
        180s));
  }
  session.type("q");
  ASSERT_TRUE(exited_with(session.wait(60s), 0));
  const std::string& out = session.output();
  EXPECT_TRUE(shows_in_order(out, wanted)) << "not all of what it should show";
  if (c.console) {
    EXPECT_EQ(missing_from_fonts(out), "") << "shown, but not in every console font";
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, ProgramOnTerminal, ::testing::ValuesIn(program_cases()),
                         program_case_name);

// A Shift-JIS terminal on the console gets the ASCII stand-ins: no byte of
// the stream is beyond ASCII.
TEST(ConsoleInShiftJis, StandInsAreAscii) {
  PtySession session(bin_dir() + "/spiral",
                     {.environment = {"KV_PACE=0", "KV_ENCODING=sjis", "TERM=linux"}});
  ASSERT_TRUE(session.read_until([](const std::string& out) { return out.size() > 4000; }));
  session.type("q");
  ASSERT_TRUE(exited_with(session.wait(), 0));
  const std::string& out = session.output();
  EXPECT_EQ(std::count_if(out.begin(), out.end(), [](char b) { return (b & 0x80) != 0; }), 0);
  EXPECT_TRUE(has(out, "H.")) << "the middle dot's stand-in at its cell";
}

struct MessageCase : NamedCase {
  ScreenSize size;
  const char* term;
  bool console;       // a Linux console's TERM
  std::string shown;  // what the screen shows after the table's path
};

class LauncherMessage : public ::testing::TestWithParam<MessageCase> {};

// A table that does not exist: on the console the message is English, with
// the same key to end it and status 1; elsewhere it stays Japanese.
TEST_P(LauncherMessage, ShowsWhatTheFontHolds) {
  const MessageCase& c = GetParam();
  PtySession session(bin_dir() + "/launcher", {.arguments = {"--table=/nonexistent/KV_SHUT.TBL"},
                                               .environment = {"KV_PACE=0", "KV_ENCODING=utf-8",
                                                               std::string("TERM=") + c.term},
                                               .rows = c.size.rows,
                                               .columns = c.size.columns});
  ASSERT_TRUE(session.read_until([&](const std::string& out) { return has(out, c.shown); }))
      << session.output();
  session.type("q");
  EXPECT_TRUE(exited_with(session.wait(), 1));
  const std::string& out = session.output();
  EXPECT_TRUE(has(out, "/nonexistent/KV_SHUT.TBL"));
  if (c.console) {
    EXPECT_EQ(missing_from_fonts(out), "");
  } else {
    EXPECT_NE(missing_from_fonts(out), "") << "the Japanese, which no console font holds";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Missing, LauncherMessage,
    ::testing::Values(
        MessageCase{
            "Console80x24", {24, 80}, "linux", true, " does not exist...\r\nPress any key.\r\n"},
        MessageCase{
            "Console48x16", {16, 48}, "linux", true, " does not exist...\r\nPress any key.\r\n"},
        MessageCase{"ConsoleVariant", {24, 80}, "linux-16color", true, "Press any key."},
        MessageCase{"Xterm80x24",
                    {24, 80},
                    "xterm-256color",
                    false,
                    "\xE3\x81\x8C\xE3\x81\x82\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93"}),
    case_name);

// The launcher hands --glyphs on to the line it runs, as the other settings.
TEST(LauncherLine, GetsTheGlyphsGivenToTheLauncher) {
  char name[] = "/tmp/kv_glyphs_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const fs::path table = fs::path(name) / "KV_SHUT.TBL";
  std::ofstream(table) << "spiral\n";
  PtySession session(bin_dir() + "/launcher",
                     {.arguments = {"--glyphs=plain", "--table=" + table.string()},
                      .environment = {"KV_PACE=0", "KV_ENCODING=utf-8", "TERM=xterm-256color"}});
  bool shown = session.read_until([](const std::string& out) { return has(out, kMiddleDotPlain); });
  session.type("q");
  EXPECT_TRUE(exited_with(session.wait(), 0));
  fs::remove_all(name);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(has(session.output(), kMiddleDotUtf8));
}

}  // namespace
}  // namespace kv::testing
