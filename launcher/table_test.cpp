// The table reader and the line rules, over tables held in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/cases.h"
#include "launcher/table.h"

namespace kv::launcher {
namespace {

using kv::testing::case_name;
using kv::testing::NamedCase;

using Pieces = std::vector<std::string>;

// Every line of a table, read as the first pass reads it; a line longer
// than 255 bytes is its piece followed by "+".
Pieces pieces_of(const std::string& bytes, std::size_t chunk) {
  // The chunk goes to the source as its read size, so one table can be read whole or in small
  // reads and the results compared.
  MemorySource source(bytes.data(), bytes.size(), chunk);
  TextReader reader;
  char piece[kLineBufferBytes];
  Pieces pieces;
  int length = 0;
  bool too_long = false;
  // A length of 0 ends the table and a negative one also leaves the loop, so the check after the
  // loop tells a clean end from a failed read.
  while ((length = read_line(reader, source, piece, too_long)) > 0) {
    EXPECT_EQ(piece[length], '\0');
    // Built from the length and not as a C string, because a faulty line may hold NUL bytes that
    // would cut it short; the terminator checked above lies just past the length.
    pieces.emplace_back(piece, static_cast<std::size_t>(length));
    if (too_long) pieces.back() += "+";
  }
  EXPECT_EQ(length, 0);
  return pieces;
}

// One table and what the first pass must say of it. Fields that the outcome does not use stay 0 or
// {} and are not compared: a faulty case lists no pieces, though good lines may come before the
// fault.
struct TableCase : NamedCase {
  std::string bytes;
  TableOutcome outcome;
  std::uint64_t line;  // faulty_line: its number
  Pieces pieces;       // run: every line, in order
};

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// The limit of 255 bytes counts the line feed but no carriage return: 254 letters and "\n" make
// 255 and fit, 255 letters and "\n" make 256 and do not. In LongCommentWithACommandInItsTail "# "
// and 253 dashes fill 255 bytes, so a reader that cut long lines into pieces would take "touch
// victim" for a line of its own. Tables with a NUL byte are built with their size (14 is 7 for
// "spiral\n" and 7 for the rest), as a string made from the bare literal would end at the NUL.
const TableCase kCases[] = {
    {"LineFeedEndings", "spiral\nduel\n", TableOutcome::run, 0, {"spiral\n", "duel\n"}},
    {"CarriageReturnLineFeedEndings", "spiral\r\nduel\r\n", TableOutcome::run, 0,
     {"spiral\n", "duel\n"}},
    {"CarriageReturnsDroppedAnywhere", "\rsp\rir\ral\r\r\n\r\rduel\r", TableOutcome::run, 0,
     {"spiral\n", "duel"}},
    {"CtrlZAtTheStart", "\x1a" "spiral\n", TableOutcome::no_data, 0, {}},
    {"CtrlZInTheMiddleOfALine", "spiral\nduel\x1a\n\n   \nbounce\n", TableOutcome::run, 0,
     {"spiral\n", "duel"}},
    {"CtrlZAtTheStartOfALine", "spiral\n\x1a\n", TableOutcome::run, 0, {"spiral\n"}},
    {"EmptyFile", "", TableOutcome::no_data, 0, {}},
    {"OnlyCarriageReturns", "\r\r\r", TableOutcome::no_data, 0, {}},
    {"EmptyLineWithItsNumber", "spiral\nduel\n\nbounce\n", TableOutcome::faulty_line, 3, {}},
    {"CarriageReturnLineFeedAloneIsEmpty", "spiral\r\n\r\n", TableOutcome::faulty_line, 2, {}},
    {"LineOfSpacesWithItsNumber", "spiral\n    \nduel\n", TableOutcome::faulty_line, 2, {}},
    {"SpacesAtTheEndWithoutLineFeed", "spiral\n  ", TableOutcome::faulty_line, 2, {}},
    {"EmptyLineFirst", "\nspiral\n", TableOutcome::faulty_line, 1, {}},
    {"LastLineOfTwoBytesWithoutLineFeed", "spiral\nab", TableOutcome::run, 0, {"spiral\n", "ab"}},
    {"LastLineOfOneByteWithoutLineFeed", "spiral\na", TableOutcome::faulty_line, 2, {}},
    {"OneLetterAndItsLineFeed", "a\n", TableOutcome::run, 0, {"a\n"}},
    {"LineOfTabs", "\t\t\n", TableOutcome::run, 0, {"\t\t\n"}},
    {"LeadingSpacesKept", "  scatter\n", TableOutcome::run, 0, {"  scatter\n"}},
    {"Line255BytesAndItsLineFeedIsTooLong", "spiral\n" + repeat('a', 255) + "\nduel\n",
     TableOutcome::faulty_line, 2, {}},
    {"Line255BytesWithoutLineFeedLast", "spiral\n" + repeat('a', 255), TableOutcome::run, 0,
     {"spiral\n", repeat('a', 255)}},
    {"Line255BytesThenOnlyCarriageReturns", repeat('a', 255) + "\r\r", TableOutcome::run, 0,
     {repeat('a', 255)}},
    {"Line255BytesThenCtrlZ", repeat('a', 255) + "\x1a" "touch victim\n", TableOutcome::run, 0,
     {repeat('a', 255)}},
    {"Line256BytesWithoutLineFeedLast", repeat('a', 256), TableOutcome::faulty_line, 1, {}},
    {"LongCommentWithACommandInItsTail",
     "spiral\n# " + repeat('-', 253) + "touch victim\nduel\n", TableOutcome::faulty_line, 2, {}},
    {"CarriageReturnsInALongLineAreNotCounted", repeat('a', 100) + repeat('\r', 200) +
     repeat('a', 154) + "\n", TableOutcome::run, 0, {repeat('a', 254) + "\n"}},
    {"Line254BytesFitsWithItsLineFeed", repeat('a', 254) + "\n", TableOutcome::run, 0,
     {repeat('a', 254) + "\n"}},
    {"CarriageReturnNotCountedInTheLength", repeat('a', 254) + "\r\n", TableOutcome::run, 0,
     {repeat('a', 254) + "\n"}},
    {"LongLineIsFaultyNotPieces", "spiral\n" + repeat('a', 300) + "\nduel\n",
     TableOutcome::faulty_line, 2, {}},
    {"LongLineOfSpacesIsFaulty", repeat(' ', 255) + "x\n", TableOutcome::faulty_line, 1, {}},
    {"ShiftJisPassedUnchanged", "echo \x83\x58\x83\x4c\x83\x83\x83\x93 \x95\x5c\xb1\n",
     TableOutcome::run, 0, {"echo \x83\x58\x83\x4c\x83\x83\x83\x93 \x95\x5c\xb1\n"}},
    {"NulByteIsFaulty", std::string("spiral\nsp\0ral\n", 14), TableOutcome::faulty_line, 2, {}},
    {"NulAloneIsFaulty", std::string("spiral\n\0\0\n", 10), TableOutcome::faulty_line, 2, {}},
};

// Holds no state; it is there so that both tests below run over the same kCases.
class TableRules : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableRules, OutcomeAndEveryPiece) {
  const TableCase& c = GetParam();
  TableResult result = check_table(c.bytes.data(), c.bytes.size());
  // An assertion that ends the test, since which fields are looked at next depends on the outcome.
  ASSERT_EQ(result.outcome, c.outcome);
  if (c.outcome == TableOutcome::faulty_line) {
    EXPECT_EQ(result.line, c.line);
    // For "spiral\nduel\n\nbounce\n" both line and count are 3: the empty line is counted,
    // "bounce" is not.
    EXPECT_EQ(result.count, c.line) << "the faulty piece counts, later ones are not read";
  }
  if (c.outcome == TableOutcome::no_data) {
    EXPECT_EQ(result.count, 0u);
  }
  // Must come before the comparison of counts: a faulty table has a count of 1 or more but no
  // pieces listed here.
  if (c.outcome != TableOutcome::run) return;
  ASSERT_EQ(result.count, c.pieces.size());
  // Every choice picks the piece with that number, wrapping at the count.
  for (std::uint64_t choice = 0; choice < 2 * c.pieces.size(); ++choice) {
    TableResult chosen = check_table(c.bytes.data(), c.bytes.size(), choice);
    ASSERT_EQ(chosen.outcome, TableOutcome::run);
    std::size_t index = static_cast<std::size_t>(choice % c.pieces.size());
    EXPECT_EQ(chosen.line, index + 1);
    EXPECT_EQ(std::string(chosen.piece, chosen.piece_length), c.pieces[index]);
    EXPECT_EQ(chosen.piece[chosen.piece_length], '\0');
  }
}

// Faulty tables are compared too, with the "+" of their long lines. Reads of one byte part every
// "\r" from its "\n" and split every line; reads of 7 end exactly after a leading "spiral\n", so
// that a line's end and a read's end fall together.
TEST_P(TableRules, ReadsTheSamePiecesWhateverTheReadSizes) {
  const std::string& bytes = GetParam().bytes;
  Pieces whole = pieces_of(bytes, SIZE_MAX);
  EXPECT_EQ(pieces_of(bytes, 1), whole);
  EXPECT_EQ(pieces_of(bytes, 7), whole);
}

// The names from case_name become part of the test names, which GoogleTest wants unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tables, TableRules, ::testing::ValuesIn(kCases),
                         case_name);

// A source that fails after handing out `good` bytes, or that hands out
// other bytes after it was rewound.
class TroubledSource final : public TableSource {
 public:
  // Left at SIZE_MAX, `good` means that no read fails. It is measured from the start of the
  // current pass, as a rewind puts the position back to 0.
  TroubledSource(std::string first, std::string later, std::size_t good = SIZE_MAX)
      : first_(std::move(first)), later_(std::move(later)), good_(good) {}
  long read_bytes(char* buffer, std::size_t capacity) override {
    const std::string& bytes = rewound_ ? later_ : first_;
    // The good bytes are handed out first and the failure comes with the read after them. With 12
    // bytes and good = 9, a large read gets 9 and the next gets -1. When `good` equals the size,
    // the -1 takes the place of the 0 that would mean the end.
    if (at_ >= good_) return -1;
    std::size_t count = std::min({capacity, bytes.size() - at_, good_ - at_});
    bytes.copy(buffer, count, at_);
    at_ += count;
    return static_cast<long>(count);
  }
  // Even a rewind that reports failure switches to the later bytes. The first pass must therefore
  // read before any rewind, or it would see `later_` instead of `first_`.
  bool rewind() override {
    rewound_ = true;
    at_ = 0;
    return can_rewind;
  }
  bool can_rewind = true;

 private:
  std::string first_, later_;
  std::size_t good_;
  // Position in whichever string is current; it does not pass that string's size, so the
  // subtraction in read_bytes() cannot wrap.
  std::size_t at_ = 0;
  bool rewound_ = false;
};

// A whole check hears of every faulty line and numbers the lines after a
// long one as the lines of the file, so that its first faulty number is
// the one the first pass stops at.
TEST(TableCheck, EveryFaultyLineNumberedAsTheFirstPassNumbersIt) {
  struct Fault {
    std::uint64_t line;
    LineFault fault;
    // Needed to compare whole vectors of faults, order included, in one expectation.
    bool operator==(const Fault&) const = default;
  };
  class Collect final : public LineSink {
   public:
    std::vector<Fault> faults;
    std::vector<std::string> good;
    // Copies the piece, as the check is given a single line buffer for the whole table.
    void line(std::uint64_t number, const char* piece, std::size_t length,
              LineFault fault) override {
      if (fault != LineFault::none) {
        faults.push_back({number, fault});
      } else {
        good.push_back(std::to_string(number) + ":" + std::string(piece, length));
      }
    }
  };
  const std::string table = "spiral\n" + repeat('a', 600) + "\n\n" + repeat('b', 255) + "\n" +
                            std::string("a\0\n", 3) + "  \nduel\n" + repeat('c', 255) + "x";
  for (std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{7}}) {
    MemorySource source(table.data(), table.size(), chunk);
    TextReader reader;
    char line_buffer[kLineBufferBytes];
    Collect sink;
    TableReport report = check_every_line(reader, source, line_buffer, &sink);
    EXPECT_EQ(report.outcome, TableOutcome::faulty_line);
    EXPECT_EQ(report.lines, 8u);
    EXPECT_EQ(report.faulty, 6u);
    EXPECT_EQ(report.first_faulty, 2u);
    EXPECT_EQ(report.first_fault, LineFault::too_long);
    EXPECT_FALSE(report.unreadable);
    const std::vector<Fault> expected = {
        {2, LineFault::too_long}, {3, LineFault::empty},  {4, LineFault::too_long},
        {5, LineFault::nul_byte}, {6, LineFault::spaces}, {8, LineFault::too_long}};
    EXPECT_EQ(sink.faults, expected) << "reads of " << chunk;
    EXPECT_EQ(sink.good, (std::vector<std::string>{"1:spiral\n", "7:duel\n"})) << chunk;
    EXPECT_EQ(report.first_faulty, check_table(table.data(), table.size()).line);
  }
}

// The length includes the line feed and the last argument says that the line was cut. Some lines
// fit two reasons, and the expected text fixes which one wins: a single space is a line of spaces,
// not of one byte. Tabs are not spaces here, so "\t\n" has no fault.
TEST(TableCheck, ReasonsInEnglish) {
  EXPECT_STREQ(fault_reason(line_fault("\n", 1, false)), "empty line");
  EXPECT_STREQ(fault_reason(line_fault("   \n", 4, false)), "line of spaces");
  EXPECT_STREQ(fault_reason(line_fault(" ", 1, false)), "line of spaces");
  EXPECT_STREQ(fault_reason(line_fault("x", 1, false)), "line of one byte");
  EXPECT_STREQ(fault_reason(line_fault("a\0\n", 3, false)), "holds a NUL byte");
  EXPECT_STREQ(fault_reason(line_fault("ab\n", 3, true)), "line longer than 255 bytes");
  EXPECT_EQ(line_fault("ab\n", 3, false), LineFault::none);
  EXPECT_EQ(line_fault("\t\n", 2, false), LineFault::none);
}

TEST(TableTrouble, ReadErrorMeansTheTableCannotBeRead) {
  TroubledSource source("spiral\nduel\n", "", 9);
  TextReader reader;
  char line_buffer[kLineBufferBytes];
  std::uint64_t count = 99;
  EXPECT_EQ(count_and_check(reader, source, line_buffer, count), TableOutcome::missing);

  // A whole check reports the faults before the failed read, and the
  // outcome a normal start has: the first faulty line, if one came first.
  for (std::size_t good : {std::size_t{3}, std::size_t{9}}) {
    TroubledSource troubled("ok\n\nduel\n", "", good);
    TextReader again;
    TableReport report = check_every_line(again, troubled, line_buffer, nullptr);
    EXPECT_TRUE(report.unreadable);
    EXPECT_EQ(report.outcome, good == 3 ? TableOutcome::missing : TableOutcome::faulty_line);
  }
}

TEST(TableTrouble, SecondPassFindsTheTableChanged) {
  struct Case {
    const char* name;
    std::string later;
    bool can_rewind;
    TableOutcome outcome;
  };
  const Case cases[] = {
      {"unchanged", "spiral\nduel\nbounce\n", true, TableOutcome::run},
      {"shorter", "spiral\n", true, TableOutcome::missing},
      {"chosen line now empty", "spiral\nduel\n\n", true, TableOutcome::faulty_line},
      {"cannot rewind", "spiral\nduel\nbounce\n", false, TableOutcome::missing},
  };
  for (const Case& c : cases) {
    // The first pass reads three good lines in every case; what differs appears only once
    // fetch_piece() rewinds.
    TroubledSource source("spiral\nduel\nbounce\n", c.later);
    source.can_rewind = c.can_rewind;
    TextReader reader;
    char line_buffer[kLineBufferBytes];
    std::uint64_t count = 0;
    ASSERT_EQ(count_and_check(reader, source, line_buffer, count), TableOutcome::run);
    ASSERT_EQ(count, 3u);
    int length = -5;
    EXPECT_EQ(fetch_piece(reader, source, 3, line_buffer, length), c.outcome) << c.name;
    if (c.outcome == TableOutcome::run) {
      EXPECT_EQ(std::string(line_buffer, static_cast<std::size_t>(length)), "bounce\n");
    }
  }
}

// A table that is one line of `size` bytes with no line feed, made as it
// is read; it counts the bytes handed out.
class EndlessLine final : public TableSource {
 public:
  explicit EndlessLine(std::uint64_t size) : size_(size) {}
  long read_bytes(char* buffer, std::size_t capacity) override {
    std::uint64_t count = std::min<std::uint64_t>(capacity, size_ - handed_out);
    std::fill(buffer, buffer + count, 'x');
    handed_out += count;
    return static_cast<long>(count);
  }
  bool rewind() override {
    handed_out = 0;
    return true;
  }
  // Also the position in the line, so it counts the bytes since the last rewind and not those of
  // all passes together.
  std::uint64_t handed_out = 0;

 private:
  std::uint64_t size_;
};

// The first pass and the fetch of a line stop at a line too long for a
// piece: the rest of it is never read, however long it is. A check of
// every line still skips it to find the lines after it.
TEST(TableTrouble, LineTooLongStopsTheReadingThatEndsThere) {
  constexpr std::uint64_t kSize = 64 << 20;
  // The bound follows the size of the reader's own `raw`, so it holds when that size is changed:
  // two fills of it at most, against a line of 67,108,864 bytes.
  constexpr std::uint64_t kMostRead = 2 * sizeof TextReader::raw;
  char piece[kLineBufferBytes];
  EndlessLine first(kSize);
  TextReader reader;
  std::uint64_t count = 0;
  LineFault fault = LineFault::none;
  EXPECT_EQ(count_and_check(reader, first, piece, count, &fault), TableOutcome::faulty_line);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(fault, LineFault::too_long);
  EXPECT_LE(first.handed_out, kMostRead);

  // A source of its own starts at 0 bytes handed out, while the reader is the one that stopped
  // inside the long line above; what it still holds must not count as part of this pass.
  EndlessLine fetched(kSize);
  int length = 0;
  EXPECT_EQ(fetch_piece(reader, fetched, 1, piece, length), TableOutcome::faulty_line);
  EXPECT_LE(fetched.handed_out, kMostRead);
  std::uint64_t number = 0;
  EXPECT_EQ(find_command_line(reader, fetched, 0, 0, piece, number), TableOutcome::faulty_line);
  EXPECT_LE(fetched.handed_out, kMostRead);

  // A smaller line, because this check has to read all 1,048,576 bytes to get past it. The reader
  // is new, as it is for every first pass and whole check in these tests.
  EndlessLine whole(1 << 20);
  TextReader fresh;
  TableReport found = check_every_line(fresh, whole, piece, nullptr);
  EXPECT_EQ(found.lines, 1u);
  EXPECT_EQ(whole.handed_out, 1u << 20);
}

TEST(TableLines, WhatAGoodLineGivesTheShell) {
  // Only spaces and tabs are blanks, so a vertical tab makes a command. A "#" makes a comment only
  // as the first byte after the blanks: "spiral # x" is still a command.
  const struct {
    std::string piece;
    LineContent content;
  } cases[] = {
      {"spiral\n", LineContent::command},   {"  \tspiral", LineContent::command},
      {"# spiral\n", LineContent::comment}, {" \t #\n", LineContent::comment},
      {"\t\t\n", LineContent::blanks},      {" \t ", LineContent::blanks},
      {"spiral # x\n", LineContent::command}, {"\v\n", LineContent::command},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line_content(c.piece.data(), c.piece.size()), c.content) << c.piece;
  }
}

// The draw of a cycle counts only the lines that run a command, and can
// leave the line run last out.
TEST(TableLines, FindsTheLinesThatRunACommand) {
  const std::string table = "# a\nspiral\n\t\nduel\n  # b\nbounce\n";
  MemorySource source(table.data(), table.size(), 3);
  TextReader reader;
  char piece[kLineBufferBytes];
  const struct {
    std::uint64_t index, skip;
    TableOutcome outcome;
    std::uint64_t number;
  } cases[] = {
      {0, 0, TableOutcome::run, 2},     {1, 0, TableOutcome::run, 4},
      {2, 0, TableOutcome::run, 6},     {3, 0, TableOutcome::missing, 0},
      {0, 2, TableOutcome::run, 4},     {1, 4, TableOutcome::run, 6},
      {1, 1, TableOutcome::run, 4},     {2, 6, TableOutcome::missing, 0},
  };
  for (const auto& c : cases) {
    std::uint64_t number = 0;
    // All cases share one source and one reader, so each call must begin at the top of the table
    // wherever the last one stopped.
    EXPECT_EQ(find_command_line(reader, source, c.index, c.skip, piece, number), c.outcome)
        << c.index << " leaving out " << c.skip;
    if (c.outcome == TableOutcome::run) {
      EXPECT_EQ(number, c.number) << c.index << " leaving out " << c.skip;
    }
  }
}

}  // namespace
}  // namespace kv::launcher
