/*
 * Compares the launcher's table reader with a deliberately simple second reading of the same bytes
 * and reports the first disagreement as text. A hash of the input supplies the choice of line, the
 * read sizes and the point of failure, so the same bytes repeat the same check. The plain reading
 * gives the expected outcome, against which the in-memory check, the whole check, the draw of a
 * command line and the two passes over chunked reads are held in turn. The last run needs the one
 * before it, whose number of reads bounds where a failure is placed.
 */
#include "tests/fuzz/table_check.h"

#include <cstring>
#include <vector>

namespace kv::fuzz {
namespace {

using launcher::TableOutcome;

// The table read the plain way: carriage returns dropped, Ctrl-Z ends it,
// lines end after a line feed, whatever their length.
std::vector<std::string> plain_lines(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < size; ++i) {
    char byte = static_cast<char>(data[i]);
    // Dropped bytes never count towards a line's length: "ab\r\ncd\x1azz" gives "ab\n" and "cd".
    if (byte == '\r') continue;
    if (byte == '\x1a') break;
    line += byte;
    if (byte == '\n') {
      lines.push_back(line);
      line.clear();
    }
  }
  // A last line without a line feed still counts, but a table that ends in one gains no empty line
  // after it.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// A line of more than 255 bytes, its line feed included, is faulty whole.
bool plain_faulty(const std::string& line) {
  if (line.size() > launcher::kPieceBytes) return true;
  // The size includes the line feed, so this refuses an empty line and also a lone last byte
  // without one. A line of spaces is refused below, whereas a tab counts as content.
  if (line.size() < 2 || line.find('\0') != std::string::npos) return true;
  std::size_t first = line.find_first_not_of(' ');
  return first == std::string::npos || line[first] == '\n';
}

struct Expected {
  TableOutcome outcome;
  std::uint64_t count;
  std::uint64_t line;
  std::string piece;
};

Expected expected_for(const std::vector<std::string>& pieces, std::uint64_t choice) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (plain_faulty(pieces[i])) return {TableOutcome::faulty_line, i + 1, i + 1, ""};
  }
  if (pieces.empty()) return {TableOutcome::no_data, 0, 0, ""};
  std::uint64_t line = choice % pieces.size() + 1;
  return {TableOutcome::run, pieces.size(), line, pieces[line - 1]};
}

// Hands the table out `chunk` bytes a read and fails from read number
// `fail_at` on (0: never).
class ChunkedSource final : public launcher::TableSource {
 public:
  ChunkedSource(const std::uint8_t* data, std::size_t size, std::size_t chunk, unsigned fail_at)
      : memory_(reinterpret_cast<const char*>(data), size, chunk), fail_at_(fail_at) {}
  long read_bytes(char* buffer, std::size_t capacity) override {
    // Counted before the failure test, so a failed read is included. rewind() leaves the count
    // alone, which lets a failure fall in the second pass, and once reads fail they go on failing.
    ++reads;
    if (fail_at_ != 0 && reads >= fail_at_) return -1;
    return memory_.read_bytes(buffer, capacity);
  }
  bool rewind() override { return memory_.rewind(); }
  unsigned reads = 0;

 private:
  launcher::MemorySource memory_;
  unsigned fail_at_;
};

std::uint64_t hash_of(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 14695981039346656037ull;
  // The unsigned product wraps modulo 2^64, and empty input returns the starting value.
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

const char* name_of(TableOutcome outcome) {
  switch (outcome) {
    case TableOutcome::run: return "run";
    case TableOutcome::missing: return "missing";
    case TableOutcome::faulty_line: return "faulty_line";
    case TableOutcome::no_data: return "no_data";
  }
  // Reached only by a value outside the enumeration, so that a corrupt outcome can still be
  // printed.
  return "not an outcome";
}

// The launcher's two passes over a source; "" when they give `want`.
std::string run_passes(launcher::TableSource& source, const Expected& want, std::uint64_t choice,
                       TableOutcome& outcome) {
  launcher::TextReader reader;
  char line_buffer[launcher::kLineBufferBytes];
  std::uint64_t count = 0;
  // The outcome is stored in the caller's variable before any return, because the run with a
  // failing read judges it even when the returned text is not empty.
  outcome = launcher::count_and_check(reader, source, line_buffer, count);
  int length = 0;
  if (outcome == TableOutcome::run) {
    // Without this a run with no lines would divide by zero in the next statement.
    if (count == 0) return "run with no piece";
    outcome = launcher::fetch_piece(reader, source, choice % count + 1, line_buffer, length);
  }
  if (outcome != want.outcome) {
    return std::string("outcome ") + name_of(outcome) + ", expected " + name_of(want.outcome);
  }
  if (count != want.count) return "line count differs";
  if (outcome == TableOutcome::run &&
      (static_cast<std::size_t>(length) != want.piece.size() ||
       std::memcmp(line_buffer, want.piece.data(), want.piece.size()) != 0 ||
       line_buffer[length] != '\0')) {
    return "chosen line differs";
  }
  return "";
}

}  // namespace

TableVerdict check_one_table(const std::uint8_t* data, std::size_t size) {
  TableVerdict verdict;
  std::uint64_t h = hash_of(data, size);
  std::uint64_t choice = h >> 16;
  std::vector<std::string> lines = plain_lines(data, size);
  Expected want = expected_for(lines, choice);

  launcher::TableResult result =
      launcher::check_table(reinterpret_cast<const char*>(data), size, choice);
  verdict.outcome = result.outcome;
  switch (result.outcome) {
    case TableOutcome::run:
    case TableOutcome::faulty_line:
    case TableOutcome::no_data:
      break;
    // No read can fail for a table in memory, so missing is a fault here, as is a value outside
    // the enumeration.
    default:
      verdict.fault = std::string("check_table gave ") + name_of(result.outcome);
      return verdict;
  }
  if (result.outcome != want.outcome) {
    verdict.fault = std::string("check_table gave ") + name_of(result.outcome) + ", expected " +
                    name_of(want.outcome);
    return verdict;
  }
  if (result.count != want.count || result.line != want.line) {
    verdict.fault = "check_table counted " + std::to_string(result.count) + " lines, line " +
                    std::to_string(result.line) + "; expected " + std::to_string(want.count) +
                    ", line " + std::to_string(want.line);
    return verdict;
  }
  if (result.outcome == TableOutcome::run &&
      (result.piece_length != want.piece.size() ||
       std::memcmp(result.piece, want.piece.data(), want.piece.size()) != 0 ||
       result.piece[result.piece_length] != '\0')) {
    verdict.fault = "check_table chose another piece";
    return verdict;
  }

  // The whole check that --check makes agrees with the first pass: the
  // same verdict and first faulty line, and every line seen.
  {
    // Reads of 1 to 97 bytes make lines straddle the boundaries between reads.
    launcher::MemorySource source(reinterpret_cast<const char*>(data), size, 1 + h % 97);
    launcher::TextReader reader;
    char line_buffer[launcher::kLineBufferBytes];
    launcher::TableReport report = launcher::check_every_line(reader, source, line_buffer, nullptr);
    std::uint64_t faulty = 0;
    for (const std::string& line : lines) if (plain_faulty(line)) ++faulty;
    if (report.outcome != want.outcome ||
        report.first_faulty != (want.outcome == TableOutcome::faulty_line ? want.line : 0) ||
        report.lines != lines.size() || report.faulty != faulty || report.unreadable) {
      verdict.fault = "the whole check found " + std::string(name_of(report.outcome)) + ", line " +
                      std::to_string(report.first_faulty) + ", " + std::to_string(report.lines) +
                      " lines, " + std::to_string(report.faulty) + " faulty; expected " +
                      name_of(want.outcome) + ", line " + std::to_string(want.line) + ", " +
                      std::to_string(lines.size()) + " lines, " + std::to_string(faulty) + " faulty";
      return verdict;
    }
  }

  // The draw of a cycle finds the line that runs a command a plain reading
  // finds: by its index among them, and with one such line left out.
  if (want.outcome == TableOutcome::run) {
    std::vector<std::uint64_t> commands;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Tabs are skipped here though plain_faulty() takes them as content: a line holding just a
      // tab is valid but runs no command, like one that starts with '#'.
      std::size_t first = lines[i].find_first_not_of(" \t");
      if (first != std::string::npos && lines[i][first] != '\n' && lines[i][first] != '#') {
        commands.push_back(i + 1);
      }
    }
    launcher::MemorySource source(reinterpret_cast<const char*>(data), size, 1 + h % 89);
    launcher::TextReader reader;
    char line_buffer[launcher::kLineBufferBytes];
    for (std::uint64_t skip : {std::uint64_t{0}, commands.empty() ? 0 : commands[0]}) {
      std::uint64_t available = commands.size() - (skip != 0 ? 1 : 0);
      std::uint64_t index = available != 0 ? choice % available : 0;
      std::uint64_t number = 0;
      TableOutcome found =
          launcher::find_command_line(reader, source, index, skip, line_buffer, number);
      std::uint64_t wanted = available == 0 ? 0 : commands[index + (skip != 0 ? 1 : 0)];
      if ((available == 0) != (found == TableOutcome::missing) ||
          (available != 0 && number != wanted)) {
        verdict.fault = "the draw among the lines that run a command found line " +
                        std::to_string(number) + " (" + name_of(found) + "), expected " +
                        std::to_string(wanted);
        return verdict;
      }
    }
  }

  // The same table in small reads, then with a read that fails part-way:
  // a failed read must end as missing, and until one fails nothing changes.
  std::size_t chunk = 1 + h % 300;
  ChunkedSource whole(data, size, chunk, 0);
  TableOutcome outcome = TableOutcome::missing;
  std::string fault = run_passes(whole, want, choice, outcome);
  if (!fault.empty()) {
    verdict.fault = "in reads of " + std::to_string(chunk) + " bytes: " + fault;
    return verdict;
  }
  // Ranges from 1 to one past the reads the clean run made: after 4 reads it is 1 to 5, and 5 lets
  // the run finish without a failure.
  unsigned fail_at = 1 + static_cast<unsigned>((h >> 8) % (whole.reads + 1));
  ChunkedSource failing(data, size, chunk, fail_at);
  fault = run_passes(failing, want, choice, outcome);
  // The text from run_passes() is ignored once a read has failed, since missing never equals the
  // expected outcome and so always yields a mismatch there.
  if (failing.reads >= fail_at) {
    verdict.failure_seen = true;
    if (outcome != TableOutcome::missing) {
      verdict.fault = "read " + std::to_string(fail_at) + " failed, yet the outcome was " +
                      name_of(outcome);
    }
  } else if (!fault.empty()) {
    verdict.fault = "with no failed read: " + fault;
  }
  return verdict;
}

}  // namespace kv::fuzz
