// The launcher's run over a fake system and the scripted host: where it
// looks for its table, what it shows, which line it draws and what it runs.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "tests/support/scripted_host.h"

namespace kv::launcher {
namespace {

// A system with at most one table file, at `table_at`, whose bytes may
// change once it has been rewound.
class FakeSystem final : public System {
 public:
  std::string own;                  // own path ("" gives none)
  std::string table_at;             // where the table is ("" none)
  std::string table;                // its bytes
  std::optional<std::string> later; // its bytes after a rewind
  bool interpreter_starts = true;

  std::vector<std::string> opened;
  std::vector<std::string> commands;
  std::string directory;
  bool open_while_running = false;

  std::size_t own_path(char* buffer, std::size_t capacity) override {
    if (own.empty() || own.size() >= capacity) return 0;
    own.copy(buffer, own.size());
    buffer[own.size()] = '\0';
    return own.size();
  }
  bool open_table(const char* path) override {
    opened.emplace_back(path);
    if (table_at.empty() || table_at != path) return false;
    source_ = std::make_unique<MemorySource>(table.data(), table.size(), 100);
    return true;
  }
  void close_table() override { source_.reset(); }
  long read_bytes(char* buffer, std::size_t capacity) override {
    return source_ ? source_->read_bytes(buffer, capacity) : -1;
  }
  bool rewind() override {
    if (!source_) return false;
    if (later) source_ = std::make_unique<MemorySource>(later->data(), later->size());
    return source_->rewind();
  }
  bool run_command(const char* command, const char* dir, std::size_t length) override {
    commands.emplace_back(command);
    directory.assign(dir, length);
    open_while_running = source_ != nullptr;
    return interpreter_starts;
  }

 private:
  std::unique_ptr<MemorySource> source_;
};

constexpr char kOwn[] = "/opt/kv/bin/launcher";
constexpr char kTable[] = "/opt/kv/bin/KV_SHUT.TBL";

struct Launch {
  testing::ScriptedHost host;
  Services io{host};
  FakeSystem system;
  std::unique_ptr<State> state = std::make_unique<State>();
  int status = -1;

  Launch(std::string table, int minute = 0, int second = 0) {
    system.own = kOwn;
    system.table_at = kTable;
    system.table = std::move(table);
    host.set_time(13, minute, second, 50);
    host.add_key(0, 'q');
  }
  int go() { return status = run(io, system, *state); }
  std::string command() const {
    return system.commands.size() == 1 ? system.commands[0] : "<" + std::to_string(system.commands.size()) + " commands>";
  }
};

// The three messages in Shift-JIS, as they reach standard output.
const std::string kPrompt =
    "\x89\xbd\x82\xa9\x83\x4c\x81\x5b\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3"
    "\x82\xa2\r\n\r\n";
const std::string kDots = "\x81\x44\x81\x44\x81\x44\r\n";
std::string missing_text(const std::string& path) {
  return path + "\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1" + kDots;
}
std::string faulty_text(const std::string& path, const std::string& line) {
  return path + "\x93\xe0\x82\xcc" + line +
         "\x8d\x73\x96\xda\x82\xc9\x8c\xeb\x82\xe8\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7" + kDots;
}
std::string no_data_text(const std::string& path) {
  return path + "\x93\xe0\x82\xcc\x83\x66\x81\x5b\x83\x5e\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1" +
         kDots;
}

TEST(LauncherErrors, ClearMessagePromptKeyAndStatusOne) {
  struct Case {
    const char* name;
    std::optional<std::string> table;  // nothing: no table file
    std::string expected;
  };
  const Case cases[] = {
      {"missing", std::nullopt, missing_text(kTable)},
      {"faulty", "spiral\nduel\n   \nbounce\n", faulty_text(kTable, "3")},
      {"faulty at the last line", "spiral\nx", faulty_text(kTable, "2")},
      {"empty", "", no_data_text(kTable)},
      {"ctrl-z first", "\x1a" "spiral\n", no_data_text(kTable)},
  };
  for (const Case& c : cases) {
    Launch launch(c.table.value_or(""));
    if (!c.table) launch.system.table_at.clear();
    EXPECT_EQ(launch.go(), 1) << c.name;
    EXPECT_EQ(launch.host.output, "\x1b[2J" + c.expected + kPrompt) << c.name;
    EXPECT_EQ(launch.host.keys_read, 1) << c.name;
    EXPECT_TRUE(launch.system.commands.empty()) << c.name;
    EXPECT_EQ(launch.system.opened, std::vector<std::string>{kTable}) << c.name;
  }
}

TEST(LauncherErrors, ChangedTableBetweenThePassesRunsNothing) {
  Launch shorter("spiral\nduel\n", 0, 1);  // seed 1 draws 16838: the first line
  shorter.system.later = "";
  EXPECT_EQ(shorter.go(), 1);
  EXPECT_EQ(shorter.host.output, "\x1b[2J" + missing_text(kTable) + kPrompt);
  EXPECT_TRUE(shorter.system.commands.empty());

  Launch emptied("spiral\nduel\n", 0, 1);
  emptied.system.later = "\nduel\n";
  EXPECT_EQ(emptied.go(), 1);
  EXPECT_EQ(emptied.host.output, "\x1b[2J" + faulty_text(kTable, "1") + kPrompt);
  EXPECT_TRUE(emptied.system.commands.empty());
}

TEST(LauncherErrors, LineNumberBeyondIntIsWrittenWhole) {
  testing::ScriptedHost host;
  Services io(host);
  auto state = std::make_unique<State>();
  std::string path = "/t/KV_SHUT.TBL";
  path.copy(state->table_path, path.size());
  host.add_key(0);
  EXPECT_EQ(report_table_error(io, *state, TableOutcome::faulty_line, 3000000000ULL), 1);
  EXPECT_EQ(host.output, "\x1b[2J" + faulty_text(path, "3000000000") + kPrompt);
}

TEST(LauncherTablePath, DirectoryOfItsOwnExecutableUsedWhole) {
  const std::string long_directory = "/" + std::string(200, 'd') + "/" + std::string(200, 'e') +
                                     "/" + std::string(3000, 'f') + "/";
  struct Case {
    const char* name;
    std::string own;
    std::string table_path;
  };
  const Case cases[] = {
      {"absolute", kOwn, kTable},
      {"root", "/launcher", "/KV_SHUT.TBL"},
      {"none", "", "KV_SHUT.TBL"},
      {"no slash", "launcher", "KV_SHUT.TBL"},
      {"backslash is no separator", "C:\\KV\\launcher", "KV_SHUT.TBL"},
      {"long directory", long_directory + "launcher", long_directory + "KV_SHUT.TBL"},
  };
  for (const Case& c : cases) {
    Launch launch("spiral\n");
    launch.system.own = c.own;
    launch.system.table_at = c.table_path;
    EXPECT_EQ(launch.go(), 0) << c.name;
    EXPECT_EQ(launch.system.opened, std::vector<std::string>{c.table_path}) << c.name;
    EXPECT_EQ(launch.system.directory, c.table_path.substr(0, c.table_path.size() - 11)) << c.name;
  }
}

// A table of `count` lines "echo N".
std::string numbered_table(int count) {
  std::string table;
  for (int i = 1; i <= count; ++i) table += "echo " + std::to_string(i) + "\n";
  return table;
}

TEST(LauncherPick, ClockAtMinuteAndSecondZeroRunsTheFirstLine) {
  for (int count : {1, 2, 7, 300, 32767, 32768}) {
    Launch launch(numbered_table(count), 0, 0);
    EXPECT_EQ(launch.go(), 0);
    EXPECT_EQ(launch.command(), "echo 1") << count << " lines";
  }
}

TEST(LauncherPick, TableOfOneLineAlwaysRunsIt) {
  for (int minute : {0, 17, 59}) {
    for (int second : {0, 1, 42, 59}) {
      Launch launch("scatter\n", minute, second);
      EXPECT_EQ(launch.go(), 0);
      EXPECT_EQ(launch.command(), "scatter");
    }
  }
}

TEST(LauncherPick, SeedIsMinutePlusSecond) {
  // Seeds 59 and 61 draw 10420 and 11328 first.
  struct Case {
    int minute, second;
    const char* command;
  };
  const Case cases[] = {{30, 29, "echo 421"}, {29, 30, "echo 421"}, {59, 2, "echo 329"}};
  for (const Case& c : cases) {
    Launch launch(numbered_table(1000), c.minute, c.second);
    launch.go();
    EXPECT_EQ(launch.command(), c.command) << c.minute << ":" << c.second;
  }
}

TEST(LauncherPick, MoreThan32768PiecesCountedWithoutWrapAndAllReachable) {
  const int count = 100000;
  std::string table = numbered_table(count);
  bool beyond_first_draw = false;
  for (int second = 0; second < 60; ++second) {
    Launch launch(table, 59, second);
    ASSERT_EQ(launch.go(), 0);
    ASSERT_EQ(launch.command(), "echo " + std::to_string(launch.state->chosen));
    EXPECT_GE(launch.state->chosen, 1u);
    EXPECT_LE(launch.state->chosen, static_cast<std::uint64_t>(count));
    EXPECT_EQ(launch.state->line_count, static_cast<std::uint64_t>(count));
    if (launch.state->chosen > 32768) beyond_first_draw = true;
  }
  EXPECT_TRUE(beyond_first_draw);
}

TEST(LauncherRun, HandsTheLineOverWithoutItsLineFeed) {
  const std::string long_line = "echo " + std::string(200, 'z');
  struct Case {
    const char* name;
    std::string table;
    std::string command;
  };
  const Case cases[] = {
      {"line feed", "scatter\n", "scatter"},
      {"carriage return and line feed", "scatter\r\n", "scatter"},
      {"no line feed", "scatter", "scatter"},
      {"leading spaces and tabs kept", "  \tspiral x\n", "  \tspiral x"},
      {"tabs", "\t\t\n", "\t\t"},
      {"longer than a DOS command tail", long_line + "\n", long_line},
      {"shift-jis", "echo \x83\x65\x83\x58\x83\x67\n", "echo \x83\x65\x83\x58\x83\x67"},
  };
  for (const Case& c : cases) {
    Launch launch(c.table);
    EXPECT_EQ(launch.go(), 0) << c.name;
    EXPECT_EQ(launch.command(), c.command) << c.name;
    EXPECT_EQ(launch.system.directory, "/opt/kv/bin/") << c.name;
    EXPECT_FALSE(launch.system.open_while_running) << c.name << ": table still open";
    EXPECT_EQ(launch.host.output, "") << c.name << ": showed something";
    EXPECT_EQ(launch.host.keys_read, 0) << c.name;
  }
}

TEST(LauncherRun, InterpreterThatCannotStartIsAFailure) {
  Launch launch("scatter\n");
  launch.system.interpreter_starts = false;
  EXPECT_NE(launch.go(), 0);
  EXPECT_EQ(launch.command(), "scatter");
  EXPECT_EQ(launch.host.output, "");
}

}  // namespace
}  // namespace kv::launcher
