// The message a start shows for a missing, faulty or empty table or one
// others can change, in Japanese or English, and the line on standard error.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launch_fixture.h"
#include "launcher/messages.h"

namespace kv::launcher {
namespace {

using namespace fakes;

// After the key, one English line on standard error: what is wrong, the
// table and how to check it, under the name the launcher was started as.
TEST(LauncherErrors, ClearMessagePromptKeyAndStatusOne) {
  struct Case {
    const char* name;
    std::optional<std::string> table;  // nothing: no table file
    std::string expected;
    std::string hint;
  };
  const std::string check = "; run 'kv-launcher --check'\n";
  const Case cases[] = {
      {"missing", std::nullopt, missing_text(kTable),
       "kv-launcher: no table " + std::string(kTable) + ": told why" + check},
      {"faulty", "spiral\nduel\n   \nbounce\n", faulty_text(kTable, "3"),
       "kv-launcher: line 3 of " + std::string(kTable) + " is faulty: line of spaces" + check},
      {"faulty at the last line", "spiral\nx", faulty_text(kTable, "2"),
       "kv-launcher: line 2 of " + std::string(kTable) + " is faulty: line of one byte" + check},
      {"empty", "", no_data_text(kTable), "kv-launcher: no data in " + std::string(kTable) + check},
      {"ctrl-z first", "\x1a" "spiral\n", no_data_text(kTable),
       "kv-launcher: no data in " + std::string(kTable) + check},
  };
  for (const Case& c : cases) {
    Launch launch(c.table.value_or(""));
    if (!c.table) launch.system.table.path.clear();
    launch.invocation.name = "kv-launcher";
    EXPECT_EQ(launch.go(), 1) << c.name;
    EXPECT_EQ(launch.host.output, "\x1b[2J" + c.expected + kPrompt) << c.name;
    EXPECT_EQ(launch.host.keys_read, 1) << c.name;
    EXPECT_EQ(launch.system.streams.err, c.hint) << c.name;
    EXPECT_EQ(launch.system.streams.out, "") << c.name;
    EXPECT_TRUE(launch.system.commands.ran.empty()) << c.name;
    EXPECT_EQ(launch.system.table.opened, std::vector<std::string>{kTable}) << c.name;
  }
}

// Where the terminal's font has no Japanese (plain glyphs, the Linux
// console's default, in UTF-8 or in ASCII for Shift-JIS), the screen shows
// the same message in English, with the same clear, key and status, and
// the line on standard error is the same.
TEST(LauncherErrors, PlainGlyphsShowTheMessageInEnglish) {
  const std::string path = kTable;
  const std::string prompt = "Press any key.\r\n\r\n";
  const struct {
    const char* name;
    std::optional<std::string> table;
    std::string expected;
  } cases[] = {
      {"missing", std::nullopt, path + " does not exist...\r\n"},
      {"faulty", "spiral\nduel\n   \nbounce\n", "There is an error in line 3 of " + path + "...\r\n"},
      {"empty", "", "There is no data in " + path + "...\r\n"},
  };
  for (Glyphs glyphs : {Glyphs::plain, Glyphs::ascii}) {
    for (const auto& c : cases) {
      Launch launch(c.table.value_or(""));
      if (!c.table) launch.system.table.path.clear();
      launch.host.font_glyphs = glyphs;
      Launch japanese(c.table.value_or(""));
      if (!c.table) japanese.system.table.path.clear();
      EXPECT_EQ(launch.go(), 1) << c.name;
      EXPECT_EQ(japanese.go(), 1) << c.name;
      EXPECT_EQ(launch.host.output, "\x1b[2J" + c.expected + prompt) << c.name;
      EXPECT_EQ(launch.host.keys_read, 1) << c.name;
      EXPECT_EQ(launch.system.streams.err, japanese.system.streams.err) << c.name;
      EXPECT_TRUE(launch.system.commands.ran.empty()) << c.name;
    }
  }
}

// Bytes that would act on a terminal in the table's path are escaped in
// every English text, and the command in the hint can be pasted into a
// shell; the Japanese screen shows the path's bytes as they are.
TEST(LauncherMessages, PathsAreQuotedForPeople) {
  const std::string title = "/tmp/x\x1b]0;PWNED\a";
  const std::string shown = "$'/tmp/x\\e]0;PWNED\\a'";
  Launch start("spiral\n\n");
  start.system.table.path = title;
  start.invocation.table = title.c_str();
  EXPECT_EQ(start.go(), 1);
  EXPECT_EQ(start.host.output, "\x1b[2J" + faulty_text(title, "2") + kPrompt);
  EXPECT_EQ(start.system.streams.err, "launcher: line 2 of " + shown +
                                  " is faulty: empty line; run launcher --table=" + shown +
                                  " --check\n");

  for (Request request : {Request::check, Request::list, Request::run_line}) {
    Launch report("spiral\n\n");
    report.system.table.path = title;
    report.invocation.table = title.c_str();
    EXPECT_EQ(report.go(request, 1), 1);
    EXPECT_EQ(report.system.streams.out + report.system.streams.err,
              shown + ":2: empty line\n" + shown + ": 2 lines, 1 faulty, 0 warnings; a start shows the message that line 2 is faulty\n");
  }
  Launch none("spiral\n");
  none.system.table.path = title;
  none.invocation.table = title.c_str();
  EXPECT_EQ(none.go(Request::run_line, 5), 1);
  EXPECT_EQ(none.system.streams.err, shown + ": has no line 5 (it holds 1 line)\n");

  Launch spaced("\n");
  spaced.system.table.path = "my table.tbl";
  spaced.invocation.table = "my table.tbl";
  EXPECT_EQ(spaced.go(), 1);
  EXPECT_EQ(spaced.system.streams.err, "launcher: line 1 of my table.tbl is faulty: empty line; run "
                               "launcher --table='my table.tbl' --check\n");
}

// Only the table's path skips the conversion of Shift-JIS: it is in the
// file system's encoding. The words around it are converted as before;
// the English words need no conversion.
TEST(LauncherErrors, PathAloneGoesOutUnconverted) {
  for (TableOutcome outcome : {TableOutcome::missing, TableOutcome::faulty_line,
                               TableOutcome::no_data}) {
    NotingHost host;
    Services io(host);
    auto state = std::make_unique<State>();
    const std::string path = "/\xe7\x94\xbb\xe9\x9d\xa2/KV_SHUT.TBL";  // UTF-8 "画面"
    path.copy(state->place.table_path, path.size());
    host.add_key(0);
    FakeSystem system;
    state->name = "launcher";
    report_table_error(io, system.all(), state->name, state->place, {outcome, 2, nullptr});
    EXPECT_EQ(host.unconverted, path);
    const std::string expected = outcome == TableOutcome::missing   ? missing_text(path)
                                 : outcome == TableOutcome::no_data ? no_data_text(path)
                                                                    : faulty_text(path, "2");
    EXPECT_EQ(host.output, "\x1b[2J" + expected + kPrompt);

    NotingHost english;
    english.font_glyphs = Glyphs::plain;
    Services english_io(english);
    english.add_key(0);
    report_table_error(english_io, system.all(), state->name, state->place, {outcome, 2, nullptr});
    EXPECT_EQ(english.unconverted, path) << "in the English message too";
  }
}

TEST(LauncherErrors, LineNumberBeyondIntIsWrittenWhole) {
  testing::ScriptedHost host;
  Services io(host);
  auto state = std::make_unique<State>();
  std::string path = "/t/KV_SHUT.TBL";
  path.copy(state->place.table_path, path.size());
  host.add_key(0);
  FakeSystem system;
  state->name = "launcher";
  EXPECT_EQ(report_table_error(io, system.all(), state->name, state->place, {TableOutcome::faulty_line, 3000000000ULL}), 1);
  EXPECT_EQ(host.output, "\x1b[2J" + faulty_text(path, "3000000000") + kPrompt);
  host.output.clear();
  host.add_key(0);
  host.font_glyphs = Glyphs::plain;
  report_table_error(io, system.all(), state->name, state->place, {TableOutcome::faulty_line, 3000000000ULL});
  EXPECT_EQ(host.output, "\x1b[2JThere is an error in line 3000000000 of " + path +
                             "...\r\nPress any key.\r\n\r\n");
}

}  // namespace
}  // namespace kv::launcher
