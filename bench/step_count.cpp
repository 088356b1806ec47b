#include "bench/step_count.h"

namespace kv::bench {
namespace {

// What a stretch of output between escape sequences tells about the steps.
struct Tally {
  std::int64_t at = 0;             // "@" characters
  std::int64_t colours = 0;        // ESC [ .. m sequences
  std::int64_t one_space = 0;      // text runs of exactly " "
  std::int64_t two_spaces = 0;     // text runs of exactly "  "
  std::int64_t three_spaces = 0;   // text runs of exactly "   "
};

void count_run(std::string_view run, Tally& tally) {
  for (char c : run) {
    if (c == '@') ++tally.at;
  }
  if (run == " ") ++tally.one_space;
  if (run == "  ") ++tally.two_spaces;
  if (run == "   ") ++tally.three_spaces;
}

// Splits the output into text runs and CSI sequences (ESC [ params final).
Tally tally_output(std::string_view out) {
  Tally tally;
  std::size_t i = 0;
  std::size_t run_start = 0;
  while (i < out.size()) {
    if (out[i] != '\x1b') {
      ++i;
      continue;
    }
    count_run(out.substr(run_start, i - run_start), tally);
    std::size_t j = i + 1;
    if (j < out.size() && out[j] == '[') {
      ++j;
      while (j < out.size() && (out[j] < 0x40 || out[j] > 0x7E)) ++j;
      if (j < out.size() && out[j] == 'm') ++tally.colours;
      if (j < out.size()) ++j;
    }
    i = j;
    run_start = i;
  }
  count_run(out.substr(run_start), tally);
  return tally;
}

}  // namespace

std::int64_t count_steps(std::string_view program, std::string_view output) {
  Tally t = tally_output(output);
  if (program == "spiral") return t.at;
  if (program == "scatter") return t.one_space + t.colours;
  if (program == "bounce") return t.one_space + t.three_spaces;
  if (program == "duel") return t.two_spaces / 2 + t.one_space;
  return -1;
}

}  // namespace kv::bench
