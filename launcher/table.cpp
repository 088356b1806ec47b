#include "launcher/table.h"

#include <cstring>

namespace kv::launcher {
namespace {

constexpr char kCarriageReturn = 0x0D;
constexpr char kEndOfFile = 0x1A;  // Ctrl-Z

// Fetches more raw bytes; false at the end of the table or on an error.
bool refill(TextReader& reader, TableSource& source) {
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

}  // namespace

long MemorySource::read_bytes(char* buffer, std::size_t capacity) {
  std::size_t count = size_ - at_;
  if (count > capacity) count = capacity;
  if (count > chunk_) count = chunk_;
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
  if (reader.failed) return -1;
  return static_cast<int>(length);
}

bool rewind_table(TextReader& reader, TableSource& source) {
  reader.at = 0;
  reader.end = 0;
  reader.ended = false;
  reader.failed = false;
  return source.rewind();
}

bool piece_is_faulty(const char* piece, std::size_t length) {
  if (length < 2) return true;
  if (std::memchr(piece, '\0', length) != nullptr) return true;
  std::size_t i = 0;
  while (i < length && piece[i] == ' ') ++i;
  return i == length || piece[i] == '\n';
}

TableOutcome count_and_check(TextReader& reader, TableSource& source,
                             char (&line_buffer)[kLineBufferBytes], std::uint64_t& line_count) {
  line_count = 0;
  for (;;) {
    int length = read_piece(reader, source, line_buffer);
    if (length < 0) return TableOutcome::missing;
    if (length == 0) break;
    ++line_count;
    if (piece_is_faulty(line_buffer, static_cast<std::size_t>(length))) {
      return TableOutcome::faulty_line;
    }
  }
  return line_count == 0 ? TableOutcome::no_data : TableOutcome::run;
}

TableOutcome fetch_piece(TextReader& reader, TableSource& source, std::uint64_t number,
                         char (&line_buffer)[kLineBufferBytes], int& length) {
  length = 0;
  if (number == 0 || !rewind_table(reader, source)) return TableOutcome::missing;
  for (std::uint64_t read = 0; read < number; ++read) {
    length = read_piece(reader, source, line_buffer);
    if (length <= 0) return TableOutcome::missing;
  }
  if (piece_is_faulty(line_buffer, static_cast<std::size_t>(length))) {
    return TableOutcome::faulty_line;
  }
  return TableOutcome::run;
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
  result.line = choice % result.count + 1;
  int length = 0;
  result.outcome = fetch_piece(reader, source, result.line, result.piece, length);
  result.piece_length = static_cast<std::size_t>(length);
  return result;
}

}  // namespace kv::launcher
