// The check that everything a program writes lands on its screen: every
// cursor address on it, every character within it, no control byte (a line
// feed or a carriage return could scroll), and no escape sequence but the
// cursor moves, colours and clears the programs send. The screen may change
// as the stream goes on, where the program takes a new size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "harness/scripted_host.h"
#include "harness/stream_reader.h"

namespace kv::testing {

class ScreenCheck {
 public:
  explicit ScreenCheck(ScreenSize screen = {});
  ScreenCheck(const ScreenCheck&) = delete;
  ScreenCheck& operator=(const ScreenCheck&) = delete;

  // The screen the bytes fed from now on are drawn on.
  ScreenSize screen;
  // Called with every event once it is checked.
  std::function<void(const StreamEvent&)> on_event;

  void feed(std::string_view bytes);
  void feed(const char* bytes, std::size_t count) { feed(std::string_view(bytes, count)); }
  // Checks every byte written to `host` from now on, on the host's screen
  // as it is when the bytes are written (the program takes a resize there);
  // they still reach the host's output, or the sink it had.
  void follow(ScriptedHost& host);

  // What did not land on the screen, and the first of it with its place
  // ("" while there is none). Allocates nothing once constructed.
  std::uint64_t faults() const { return faults_; }
  const std::string& first_fault() const { return first_fault_; }
  std::uint64_t moves() const { return moves_; }
  std::uint64_t clears() const { return clears_; }
  // The lowest row and the rightmost column a cursor move went to.
  int lowest_row() const { return lowest_row_; }
  int rightmost_column() const { return rightmost_column_; }

 private:
  void take(const StreamEvent& e);
  void fault(const char* what, const StreamEvent& e);

  StreamReader reader_;
  bool malformed_seen_ = false;
  std::size_t fed_ = 0;
  bool after_space_at_edge_ = false;
  std::uint64_t faults_ = 0;
  std::string first_fault_;
  std::uint64_t moves_ = 0;
  std::uint64_t clears_ = 0;
  int lowest_row_ = 0;
  int rightmost_column_ = 0;
};

// The first fault of a whole stream drawn on one screen, "" when there is
// none: EXPECT_EQ(off_screen(bytes, size), "").
std::string off_screen(std::string_view bytes, ScreenSize screen);

}  // namespace kv::testing
