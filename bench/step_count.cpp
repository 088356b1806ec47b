#include "bench/step_count.h"

#include "display_programs.h"
#include "harness/stream_reader.h"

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

// How each display program's steps show in its output, by name; see
// step_count.h for what each rule counts.
struct StepRule {
  const char* program;
  std::int64_t (*steps)(const Tally& t);
};

constexpr StepRule step_rules[] = {
    {"bounce", [](const Tally& t) { return t.one_space + t.three_spaces; }},
    {"duel", [](const Tally& t) { return t.two_spaces / 2 + t.one_space; }},
    {"scatter", [](const Tally& t) { return t.one_space + t.colours; }},
    {"spiral", [](const Tally& t) { return t.at; }},
};

constexpr const StepRule* rule_of(std::string_view program) {
  for (const StepRule& rule : step_rules) {
    if (program == rule.program) return &rule;
  }
  return nullptr;
}

// Every display program of the build has its rule, so that the benchmark
// reports write calls per step for each.
constexpr bool every_program_has_a_rule() {
  for (const DisplayProgram& program : display_programs) {
    if (rule_of(program.name) == nullptr) return false;
  }
  return true;
}
static_assert(every_program_has_a_rule(),
              "a display program has no step rule in bench/step_count.cpp");

}  // namespace

std::int64_t count_steps(std::string_view program, std::string_view output) {
  const StepRule* rule = rule_of(program);
  if (rule == nullptr) return -1;
  return rule->steps(TallyReader().read(output));
}

}  // namespace kv::bench
