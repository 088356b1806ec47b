// A launch of the launcher over the fake system and the scripted host,
// and the bytes its messages give, shared by the tests of each idea.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "harness/scripted_host.h"
#include "launcher/fake_system.h"
#include "launcher/launcher.h"

namespace kv::launcher::fakes {

inline constexpr char kOwn[] = "/opt/kv/bin/launcher";

inline constexpr char kTable[] = "/opt/kv/bin/KV_SHUT.TBL";

struct Launch {
  testing::ScriptedHost host;
  Services io{host};
  FakeSystem system;
  std::unique_ptr<State> state = std::make_unique<State>();
  int status = -1;

  Launch(std::string table, int minute = 0, int second = 0) {
    system.surroundings.own = kOwn;
    system.table.path = kTable;
    system.table.bytes = std::move(table);
    host.set_time(13, minute, second, 50);
    host.add_key(0, 'q');
  }
  Invocation invocation;
  int go(Request request = Request::start, std::uint64_t line = 0) {
    invocation.request = request;
    invocation.line = line;
    return status = run(io, system.all(), *state, invocation);
  }
  std::string command() const {
    return system.commands.ran.size() == 1 ? system.commands.ran[0] : "<" + std::to_string(system.commands.ran.size()) + " commands>";
  }
};

// The three messages in Shift-JIS, as they reach standard output.
inline const std::string kPrompt =
    "\x89\xbd\x82\xa9\x83\x4c\x81\x5b\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3"
    "\x82\xa2\r\n\r\n";

inline const std::string kDots = "\x81\x44\x81\x44\x81\x44\r\n";

inline std::string missing_text(const std::string& path) {
  return path + "\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1" + kDots;
}

inline std::string faulty_text(const std::string& path, const std::string& line) {
  return path + "\x93\xe0\x82\xcc" + line +
         "\x8d\x73\x96\xda\x82\xc9\x8c\xeb\x82\xe8\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7" + kDots;
}

inline std::string others_text(const std::string& path) {
  return path +
         "\x82\xcd\x91\xbc\x82\xcc\x83\x86\x81\x5b\x83\x55\x81\x5b\x82\xaa\x8f\x91\x82\xab"
         "\x8a\xb7\x82\xa6\x82\xe7\x82\xea\x82\xe9\x82\xbd\x82\xdf\x8e\xc0\x8d\x73\x82\xb5\x82\xdc"
         "\x82\xb9\x82\xf1" + kDots;
}

inline std::string no_data_text(const std::string& path) {
  return path + "\x93\xe0\x82\xcc\x83\x66\x81\x5b\x83\x5e\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1" +
         kDots;
}

// A host that notes which bytes were handed over as unconverted.
class NotingHost final : public testing::ScriptedHost {
 public:
  std::string unconverted;
  void write_unconverted(const char* bytes, std::size_t count) override {
    unconverted.append(bytes, count);
    write(bytes, count);
  }
};

// A table of `count` lines "echo N".
inline std::string numbered_table(int count) {
  std::string table;
  for (int i = 1; i <= count; ++i) table += "echo " + std::to_string(i) + "\n";
  return table;
}

inline const std::string kPath = kTable;

}  // namespace kv::launcher::fakes
