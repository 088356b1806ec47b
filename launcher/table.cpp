#include "launcher/table.h"

#include <cstring>

namespace kv::launcher {
namespace {

constexpr char kCarriageReturn = 0x0D;
constexpr char kEndOfFile = 0x1A;  // Ctrl-Z

// Fetches more raw bytes; false at the end of the table or on an error.
bool refill(TextReader& reader, TableSource& source) {
  // Both flags hold until start_reading() clears them, so after a Ctrl-Z the table stays ended
  // even if the source has more bytes.
  if (reader.ended || reader.failed) return false;
  long got = source.read_bytes(reader.raw, sizeof reader.raw);
  if (got < 0) {
    reader.failed = true;
    return false;
  }
  if (got == 0) {
    reader.ended = true;
    return false;
  }
  reader.at = 0;
  reader.end = static_cast<std::size_t>(got);
  return true;
}

// The next byte of the text without taking it: carriage returns are
// dropped on the way, a Ctrl-Z ends the table. False at its end.
bool next_byte_follows(TextReader& reader, TableSource& source) {
  for (;;) {
    if (reader.at == reader.end && !refill(reader, source)) return false;
    char byte = reader.raw[reader.at];
    if (byte == kCarriageReturn) {
      ++reader.at;
      continue;
    }
    if (byte == kEndOfFile) {
      reader.ended = true;
      // Dropping the read-ahead sends the next call to refill(), which sees `ended`; otherwise the
      // bytes after the Ctrl-Z would be read as text.
      reader.at = reader.end;
      return false;
    }
    return true;
  }
}

// Whether a reading of the whole table ends at the first faulty line.
enum class AtFault {
  stop,   // the first pass: no byte past the faulty line
  go_on,  // a whole check: every line, so that each is reported
};

// Reads the table line by line, counting and checking each, to its end, or
// to the first faulty line as `at_fault` says; each line goes to `sink`.
TableReport check_lines(TextReader& reader, TableSource& source,
                        char (&line_buffer)[kLineBufferBytes], LineSink* sink, AtFault at_fault) {
  const RestOfLine rest = at_fault == AtFault::stop ? RestOfLine::left : RestOfLine::skipped;
  TableReport report;
  for (;;) {
    bool too_long = false;
    int length = read_line(reader, source, line_buffer, too_long, rest);
    if (length < 0) {
      // A normal start that met a faulty line first reports that line.
      report.unreadable = true;
      if (report.first_faulty == 0) report.outcome = TableOutcome::missing;
      return report;
    }
    if (length == 0) break;
    ++report.lines;
    LineFault fault = line_fault(line_buffer, static_cast<std::size_t>(length), too_long);
    if (sink != nullptr) {
      sink->line(report.lines, line_buffer, static_cast<std::size_t>(length), fault);
    }
    if (fault == LineFault::none) continue;
    ++report.faulty;
    if (report.first_faulty == 0) {
      report.first_faulty = report.lines;
      report.first_fault = fault;
      report.outcome = TableOutcome::faulty_line;
    }
    if (at_fault == AtFault::stop) return report;
  }
  if (report.first_faulty == 0) {
    report.outcome = report.lines == 0 ? TableOutcome::no_data : TableOutcome::run;
  }
  return report;
}

}  // namespace

long MemorySource::read_bytes(char* buffer, std::size_t capacity) {
  std::size_t count = size_ - at_;
  if (count > capacity) count = capacity;
  if (count > chunk_) count = chunk_;
  // An empty table may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (count > 0) std::memcpy(buffer, bytes_ + at_, count);
  at_ += count;
  return static_cast<long>(count);
}

bool MemorySource::rewind() {
  at_ = 0;
  return true;
}

int read_piece(TextReader& reader, TableSource& source, char (&piece)[kLineBufferBytes]) {
  std::size_t length = 0;
  // Only kept bytes raise `length`, so carriage returns use up no room, and index 255 stays free
  // for the zero byte.
  while (length < kPieceBytes) {
    if (reader.at == reader.end && !refill(reader, source)) break;
    char byte = reader.raw[reader.at++];
    if (byte == kCarriageReturn) continue;
    if (byte == kEndOfFile) {
      reader.ended = true;
      reader.at = reader.end;
      break;
    }
    piece[length++] = byte;
    if (byte == '\n') break;
  }
  piece[length] = '\0';
  // Bytes gathered before a failed read are given up, so a line cut short by an error does not
  // pass for a last line.
  if (reader.failed) return -1;
  return static_cast<int>(length);
}

int read_line(TextReader& reader, TableSource& source, char (&piece)[kLineBufferBytes],
              bool& too_long, RestOfLine rest) {
  too_long = false;
  int length = read_piece(reader, source, piece);
  if (length < static_cast<int>(kPieceBytes) || piece[length - 1] == '\n') return length;
  if (!next_byte_follows(reader, source)) return reader.failed ? -1 : length;
  too_long = true;
  if (rest == RestOfLine::left) return length;
  // The rest of the line is skipped a byte at a time, whatever its length.
  while (next_byte_follows(reader, source)) {
    if (reader.raw[reader.at++] == '\n') break;
  }
  return reader.failed ? -1 : length;
}

void start_reading(TextReader& reader) {
  reader.at = 0;
  reader.end = 0;
  reader.ended = false;
  reader.failed = false;
}

bool rewind_table(TextReader& reader, TableSource& source) {
  // Without this, bytes read ahead in the earlier pass would come out first, or a set `ended`
  // would make the new pass look empty.
  start_reading(reader);
  return source.rewind();
}

const char* fault_reason(LineFault fault) {
  switch (fault) {
    case LineFault::none: return "no fault";
    case LineFault::too_long: return "line longer than 255 bytes";
    case LineFault::nul_byte: return "holds a NUL byte";
    case LineFault::empty: return "empty line";
    case LineFault::spaces: return "line of spaces";
    case LineFault::one_byte: return "line of one byte";
  }
  return "faulty";
}

// The first rule that applies wins, so a lone space is `spaces` and a lone NUL is `nul_byte`, not
// `one_byte`. Tabs are not skipped here: "\t\n" is a good line, which line_content() then calls
// blanks.
LineFault line_fault(const char* piece, std::size_t length, bool too_long) {
  if (too_long) return LineFault::too_long;
  if (std::memchr(piece, '\0', length) != nullptr) return LineFault::nul_byte;
  if (length == 1 && piece[0] == '\n') return LineFault::empty;
  std::size_t i = 0;
  while (i < length && piece[i] == ' ') ++i;
  if (i == length || piece[i] == '\n') return LineFault::spaces;
  if (length < 2) return LineFault::one_byte;
  return LineFault::none;
}

LineContent line_content(const char* piece, std::size_t length) {
  std::size_t i = 0;
  while (i < length && (piece[i] == ' ' || piece[i] == '\t')) ++i;
  if (i == length || piece[i] == '\n') return LineContent::blanks;
  return piece[i] == '#' ? LineContent::comment : LineContent::command;
}

TableOutcome count_and_check(TextReader& reader, TableSource& source,
                             char (&line_buffer)[kLineBufferBytes], std::uint64_t& line_count,
                             LineFault* fault, LineSink* sink) {
  TableReport found = check_lines(reader, source, line_buffer, sink, AtFault::stop);
  line_count = found.lines;
  if (fault != nullptr) *fault = found.first_fault;
  return found.outcome;
}

TableOutcome fetch_piece(TextReader& reader, TableSource& source, std::uint64_t number,
                         char (&line_buffer)[kLineBufferBytes], int& length) {
  length = 0;
  if (number == 0 || !rewind_table(reader, source)) return TableOutcome::missing;
  bool too_long = false;
  for (std::uint64_t read = 0; read < number; ++read) {
    length = read_line(reader, source, line_buffer, too_long, RestOfLine::left);
    if (length <= 0) return TableOutcome::missing;
    if (too_long) return TableOutcome::faulty_line;
  }
  if (line_fault(line_buffer, static_cast<std::size_t>(length), too_long) != LineFault::none) {
    return TableOutcome::faulty_line;
  }
  return TableOutcome::run;
}

TableOutcome find_command_line(TextReader& reader, TableSource& source, std::uint64_t index,
                               std::uint64_t skip, char (&line_buffer)[kLineBufferBytes],
                               std::uint64_t& number) {
  if (!rewind_table(reader, source)) return TableOutcome::missing;
  std::uint64_t passed = 0;
  for (number = 1;; ++number) {
    bool too_long = false;
    int length = read_line(reader, source, line_buffer, too_long, RestOfLine::left);
    if (length <= 0) return TableOutcome::missing;
    auto size = static_cast<std::size_t>(length);
    LineFault fault = line_fault(line_buffer, size, too_long);
    if (fault == LineFault::too_long) return TableOutcome::faulty_line;
    if (number == skip || fault != LineFault::none ||
        line_content(line_buffer, size) != LineContent::command) {
      continue;
    }
    if (passed++ == index) return TableOutcome::run;
  }
}

TableReport check_every_line(TextReader& reader, TableSource& source,
                             char (&line_buffer)[kLineBufferBytes], LineSink* sink) {
  return check_lines(reader, source, line_buffer, sink, AtFault::go_on);
}

TableResult check_table(const char* bytes, std::size_t size, std::uint64_t choice) {
  TableResult result;
  MemorySource source(bytes, size);
  TextReader reader;
  result.outcome = count_and_check(reader, source, result.piece, result.count);
  if (result.outcome != TableOutcome::run) {
    if (result.outcome == TableOutcome::faulty_line) result.line = result.count;
    result.piece[0] = '\0';
    return result;
  }
  // The outcome `run` guarantees a count of at least 1, so the remainder is defined. With 3 lines,
  // choice 4 gives 4 % 3 + 1 = 2.
  result.line = choice % result.count + 1;
  int length = 0;
  result.outcome = fetch_piece(reader, source, result.line, result.piece, length);
  result.piece_length = static_cast<std::size_t>(length);
  return result;
}

}  // namespace kv::launcher
