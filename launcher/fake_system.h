// Test doubles of the launcher's system, one for each small interface,
// and a FakeSystem that puts them together: at most one table file, at
// table.path, whose bytes may change once it has been rewound.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/system.h"

namespace kv::launcher::fakes {

class FakeTable final : public TableFile {
 public:
  std::string path;                  // where the table is ("" none)
  std::string bytes;                 // its bytes
  std::optional<std::string> later;  // its bytes after a rewind
  std::vector<std::string> opened;
  std::string doubt;  // what others_can_change() says; "" for nobody else can

  bool is_open() const { return source_ != nullptr; }
  bool open_table(const char* at) override {
    opened.emplace_back(at);
    if (path.empty() || path != at) return false;
    source_ = std::make_unique<MemorySource>(bytes.data(), bytes.size(), 100);
    return true;
  }
  void close_table() override { source_.reset(); }
  const char* others_can_change(const char* at) override {
    EXPECT_TRUE(source_ != nullptr && at == path) << at;
    return doubt.empty() ? nullptr : doubt.c_str();
  }
  long read_bytes(char* buffer, std::size_t capacity) override {
    return source_ ? source_->read_bytes(buffer, capacity) : -1;
  }
  bool rewind() override {
    if (!source_) return false;
    if (later) source_ = std::make_unique<MemorySource>(later->data(), later->size());
    return source_->rewind();
  }
  const char* problem() override { return "told why"; }

 private:
  std::unique_ptr<MemorySource> source_;
};

// Something is at the table's path and at each of paths_taken.
class FakeSurroundings final : public Surroundings {
 public:
  explicit FakeSurroundings(const FakeTable& table) : table_(table) {}
  std::string own;  // own path ("" gives none)
  std::map<std::string, std::string> environment;
  std::optional<std::string> home_in_passwd;
  std::vector<std::string> paths_taken;  // besides the table's

  std::size_t own_path(char* buffer, std::size_t capacity) override {
    if (own.empty() || own.size() >= capacity) return 0;
    own.copy(buffer, own.size());
    buffer[own.size()] = '\0';
    return own.size();
  }
  const char* problem() override { return "told why"; }
  const char* variable(const char* name) override {
    auto found = environment.find(name);
    return found != environment.end() ? found->second.c_str() : nullptr;
  }
  const char* password_home() override {
    return home_in_passwd ? home_in_passwd->c_str() : nullptr;
  }
  bool path_taken(const char* path) override {
    return path == table_.path ||
           std::find(paths_taken.begin(), paths_taken.end(), path) != paths_taken.end();
  }

 private:
  const FakeTable& table_;
};

class FakeStreams final : public Streams {
 public:
  std::string out, err;       // standard output and error
  bool output_fails = false;  // standard output takes nothing
  bool output_terminal = false;

  bool write_output(const char* bytes, std::size_t count) override {
    if (output_fails) return false;
    out.append(bytes, count);
    return true;
  }
  bool write_error(const char* bytes, std::size_t count) override {
    err.append(bytes, count);
    return true;
  }
  const char* problem() override { return "told why"; }
  bool output_is_terminal() override { return output_terminal; }
};

// The hold of a cycle, as calls: "hold", then at its end "own" (a key,
// a status, an orderly signal) or "cut" (a hang-up, a message to come),
// and each command as "run" in between.
class FakeHold final : public TerminalHold {
 public:
  std::string holds;
  bool holding = false;

  void hold_terminal() override {
    holding = true;
    holds += "hold ";
  }
  void hand_back_terminal(HoldEnd end) override {
    if (!holding) return;
    holding = false;
    holds += end == HoldEnd::own ? "own" : "cut";
  }
};

// Each command is noted, with whether the table was open meanwhile and
// whether the terminal was held; it may change the table's bytes.
class FakeCommands final : public Commands {
 public:
  FakeCommands(FakeTable& table, FakeHold& hold) : table_(table), hold_(hold) {}
  bool interpreter_starts = true;
  int signal_while_running = 0;  // the signal that ends the wait for the command
  int ended_by = 0;              // end_by_signal()'s signal
  std::vector<std::string> ran;  // the commands run
  std::string directory;
  bool open_while_running = false;
  std::optional<std::vector<std::string>> programs;  // the programs found; nothing: all
  std::vector<std::string> looked_up;
  // How each command ends in turn; after them, as interpreter_starts and
  // signal_while_running say.
  std::vector<CommandEnd> ends;
  std::vector<unsigned> limits;  // the time limit of each command
  // The table's bytes from each command on (nothing: unchanged).
  std::vector<std::optional<std::string>> tables_after;

  bool program_found(const char* name, const char* dir, std::size_t length) override {
    EXPECT_EQ(std::string(dir, length), "/opt/kv/bin/");
    looked_up.emplace_back(name);
    return !programs || std::find(programs->begin(), programs->end(), name) != programs->end();
  }
  CommandEnd run_command(const char* command, const char* dir, std::size_t length,
                         unsigned time_limit) override {
    ran.emplace_back(command);
    if (hold_.holding) hold_.holds += "run ";
    limits.push_back(time_limit);
    directory.assign(dir, length);
    open_while_running = table_.is_open();
    std::size_t at = ran.size() - 1;
    if (at < tables_after.size() && tables_after[at]) table_.bytes = *tables_after[at];
    if (at < ends.size()) return ends[at];
    return {interpreter_starts, signal_while_running};
  }
  void end_by_signal(int signal) override { ended_by = signal; }

 private:
  FakeTable& table_;
  FakeHold& hold_;
};

struct FakeSystem {
  FakeTable table;
  FakeSurroundings surroundings{table};
  FakeStreams streams;
  FakeHold hold;
  FakeCommands commands{table, hold};

  System all() { return {surroundings, table, streams, commands, hold}; }
};

}  // namespace kv::launcher::fakes
