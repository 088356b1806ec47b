// The launcher's table KV_SHUT.TBL, read as text: every carriage return
// (0x0D) is dropped wherever it stands, a Ctrl-Z byte (0x1A) ends the file,
// and the remaining bytes are taken in pieces of at most 255 bytes, each
// up to and including its line feed.
//
// Each line is read as one piece. A piece of 255 bytes that does not end
// in a line feed while more bytes follow is a line longer than 255 bytes:
// that line is faulty, and the rest of it up to its line feed is skipped,
// never read as a line of its own. A line is also faulty when it holds fewer than 2
// bytes (the line feed counts), when after its leading spaces it reaches
// its line feed or its end, or when it holds a NUL byte (no command can
// carry one).
//
// The launcher reads the table twice: a first pass counts and checks every
// line, a second pass after a rewind reads up to the line it draws.
// check_table() runs both passes over bytes in memory; it is the entry
// point for tests and fuzzers and needs nothing but this unit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::launcher {

constexpr std::size_t kPieceBytes = 255;
constexpr std::size_t kLineBufferBytes = kPieceBytes + 1;  // a piece and a zero byte

// What the launcher does with its table.
enum class TableOutcome {
  run,          // run the chosen line
  missing,      // the table cannot be opened or read
  faulty_line,  // a line breaks the line rules
  no_data,      // the table holds no line
};

// Why a line is faulty, in the order the rules are tried.
enum class LineFault {
  none,
  too_long,  // longer than 255 bytes, its line feed included
  nul_byte,
  empty,     // nothing but its line feed
  spaces,    // nothing but spaces before its line feed or its end
  one_byte,  // a last line of one byte without a line feed
};

// The reason in English, as the table check reports it.
const char* fault_reason(LineFault fault);

// The raw bytes of the table: the file itself, or bytes in memory.
class TableSource {
 public:
  virtual ~TableSource() = default;
  // Reads up to `capacity` bytes. Returns the count, 0 at the end of the
  // table, or -1 when it cannot be read.
  virtual long read_bytes(char* buffer, std::size_t capacity) = 0;
  // Goes back to the first byte; false when that is not possible.
  virtual bool rewind() = 0;
};

// A table held in memory, handed out at most `chunk` bytes per read.
class MemorySource final : public TableSource {
 public:
  MemorySource(const char* bytes, std::size_t size, std::size_t chunk = SIZE_MAX)
      : bytes_(bytes), size_(size), chunk_(chunk == 0 ? 1 : chunk) {}
  long read_bytes(char* buffer, std::size_t capacity) override;
  bool rewind() override;

 private:
  const char* bytes_;
  std::size_t size_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

// The text-mode reading state over a source: raw bytes read ahead.
struct TextReader {
  char raw[4096];
  std::size_t at = 0;
  std::size_t end = 0;
  bool ended = false;   // Ctrl-Z or the end of the source was reached
  bool failed = false;  // the source could not be read
};

// Reads the next piece into `piece`, zero-terminated after its bytes.
// Returns its length (1 to 255), 0 at the end of the table, or -1 when the
// table cannot be read.
int read_piece(TextReader& reader, TableSource& source, char (&piece)[kLineBufferBytes]);

// What read_line() does with the rest of a line longer than a piece.
enum class RestOfLine {
  skipped,  // read up to and including its line feed, so that the next read gets the next line
  left,     // not read: a reading that stops at the fault
};

// Reads the next line: its piece goes into `piece` as read_piece() puts
// it, and `too_long` tells whether more bytes of the same line followed;
// `rest` says what becomes of those. Returns the piece's length, 0 at the
// end of the table, or -1 when it cannot be read.
int read_line(TextReader& reader, TableSource& source, char (&piece)[kLineBufferBytes],
              bool& too_long, RestOfLine rest = RestOfLine::skipped);
// Sets the reading state to nothing read yet, for a source just opened.
void start_reading(TextReader& reader);

// Starts the reading again from the first byte; false when the source
// cannot go back.
bool rewind_table(TextReader& reader, TableSource& source);

// The line rules for one line whose piece is `length` bytes.
LineFault line_fault(const char* piece, std::size_t length, bool too_long);

// What a good line gives the shell to run.
enum class LineContent {
  command,
  comment,  // only a comment ("# spiral"), after any blanks and tabs
  blanks,   // only blanks and tabs
};
LineContent line_content(const char* piece, std::size_t length);

class LineSink;

// First pass: reads every line, counting and checking each, and stops at
// the first faulty one, reading nothing past it. `line_count` ends as the
// number of lines read, so for faulty_line it is the faulty line's number,
// and `fault` (when not null) tells why; `sink` (when not null) hears of
// each line read. Returns run when the whole table is good and holds at
// least one line.
TableOutcome count_and_check(TextReader& reader, TableSource& source,
                             char (&line_buffer)[kLineBufferBytes], std::uint64_t& line_count,
                             LineFault* fault = nullptr, LineSink* sink = nullptr);

// Second pass: rewinds and reads lines until `line_buffer` holds line
// number `number` (1 = first), whose length goes to `length`. Returns run;
// missing when the table cannot be read again or no longer holds that
// line, faulty_line when the lines up to it have changed and one of them
// is now longer than 255 bytes, or the line itself breaks the rules.
TableOutcome fetch_piece(TextReader& reader, TableSource& source, std::uint64_t number,
                         char (&line_buffer)[kLineBufferBytes], int& length);

// Second pass of a draw among the lines that run a command: rewinds and
// reads lines until it has passed `index` of them (0 = the first), leaving
// line number `skip` out (0: none). Its number goes to `number`. Returns
// run; missing when the table cannot be read again or holds fewer such
// lines now, faulty_line when a line up to it is now longer than 255 bytes.
TableOutcome find_command_line(TextReader& reader, TableSource& source, std::uint64_t index,
                               std::uint64_t skip, char (&line_buffer)[kLineBufferBytes],
                               std::uint64_t& number);

// Told of every line a whole check reads, good or faulty.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // `piece` is the line's first piece, `length` bytes; `fault` is none for
  // a good line.
  virtual void line(std::uint64_t number, const char* piece, std::size_t length,
                    LineFault fault) = 0;
};

// What a check of every line found.
struct TableReport {
  TableOutcome outcome = TableOutcome::missing;  // what a normal start does with the table
  std::uint64_t lines = 0;         // every line up to the end of the table
  std::uint64_t faulty = 0;        // how many of them are faulty
  std::uint64_t first_faulty = 0;  // the number a normal start names, 0 for none
  LineFault first_fault = LineFault::none;  // and why it is faulty
  bool unreadable = false;         // a read failed: the lines after it are unknown
};

// Reads the whole table by the rules of the first pass, but goes on past
// a faulty line, so that `sink` (when not null) hears of every line. Lines
// are numbered as the first pass numbers them, so the first faulty number
// is the one a normal start reports.
TableReport check_every_line(TextReader& reader, TableSource& source,
                             char (&line_buffer)[kLineBufferBytes], LineSink* sink);

struct TableResult {
  TableOutcome outcome = TableOutcome::missing;
  std::uint64_t count = 0;  // lines read by the first pass (to its end or the fault)
  std::uint64_t line = 0;   // faulty_line: the faulty line; run: the chosen line (1 = first)
  char piece[kLineBufferBytes] = {};  // run: the chosen line, zero-terminated
  std::size_t piece_length = 0;       // run: its length, line feed included
};

// Both passes over a table of `size` bytes in memory: check every line,
// then take line number (choice % count) + 1. The outcome is never missing.
TableResult check_table(const char* bytes, std::size_t size, std::uint64_t choice = 0);

}  // namespace kv::launcher
