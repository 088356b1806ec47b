#include "bench/step_count.h"

#include "tools/stream/stream_reader.h"

namespace kv::bench {
namespace {

using testing::StreamEvent;
using testing::StreamReader;

// What the runs of text between escape sequences tell about the steps.
struct Tally {
  std::int64_t at = 0;            // "@" characters
  std::int64_t colours = 0;       // colour sequences
  std::int64_t one_space = 0;     // text runs of exactly " "
  std::int64_t two_spaces = 0;    // text runs of exactly "  "
  std::int64_t three_spaces = 0;  // text runs of exactly "   "
};

// Follows the stream event by event, keeping only the length of the text
// run in progress and whether it is all spaces.
class TallyReader {
 public:
  TallyReader() : reader_([this](const StreamEvent& e) { take(e); }) {}

  Tally read(std::string_view output) {
    reader_.feed(output);
    end_run();
    return tally_;
  }

 private:
  void take(const StreamEvent& e) {
    if (e.kind != StreamEvent::Kind::glyph) {
      end_run();
      if (e.kind == StreamEvent::Kind::colour) ++tally_.colours;
      return;
    }
    ++run_length_;
    if (e.byte != ' ') only_spaces_ = false;
    if (e.byte == '@') ++tally_.at;
  }

  void end_run() {
    if (only_spaces_ && run_length_ == 1) ++tally_.one_space;
    if (only_spaces_ && run_length_ == 2) ++tally_.two_spaces;
    if (only_spaces_ && run_length_ == 3) ++tally_.three_spaces;
    run_length_ = 0;
    only_spaces_ = true;
  }

  Tally tally_;
  std::int64_t run_length_ = 0;
  bool only_spaces_ = true;
  StreamReader reader_;
};

}  // namespace

std::int64_t count_steps(std::string_view program, std::string_view output) {
  Tally t = TallyReader().read(output);
  if (program == "spiral") return t.at;
  if (program == "scatter") return t.one_space + t.colours;
  if (program == "bounce") return t.one_space + t.three_spaces;
  if (program == "duel") return t.two_spaces / 2 + t.one_space;
  return -1;
}

}  // namespace kv::bench
