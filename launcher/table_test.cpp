// The table reader and the line rules, over tables held in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/table.h"

namespace kv::launcher {
namespace {

using Pieces = std::vector<std::string>;

// Every piece of a table, read as the first pass reads it.
Pieces pieces_of(const std::string& bytes, std::size_t chunk) {
  MemorySource source(bytes.data(), bytes.size(), chunk);
  TextReader reader;
  char piece[kLineBufferBytes];
  Pieces pieces;
  int length = 0;
  while ((length = read_piece(reader, source, piece)) > 0) {
    EXPECT_EQ(piece[length], '\0');
    pieces.emplace_back(piece, static_cast<std::size_t>(length));
  }
  EXPECT_EQ(length, 0);
  return pieces;
}

struct TableCase {
  const char* name;
  std::string bytes;
  TableOutcome outcome;
  std::uint64_t line;  // faulty_line: its number
  Pieces pieces;       // run: every piece, in order
};

void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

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
    {"Line255BytesThenItsLoneLineFeed", "spiral\n" + repeat('a', 255) + "\nduel\n",
     TableOutcome::faulty_line, 3, {}},
    {"Line254BytesFitsWithItsLineFeed", repeat('a', 254) + "\n", TableOutcome::run, 0,
     {repeat('a', 254) + "\n"}},
    {"CarriageReturnNotCountedInTheLength", repeat('a', 254) + "\r\n", TableOutcome::run, 0,
     {repeat('a', 254) + "\n"}},
    {"LongLineInPiecesOf255", repeat('a', 300) + "\nduel\n", TableOutcome::run, 0,
     {repeat('a', 255), repeat('a', 45) + "\n", "duel\n"}},
    {"PieceOf255SpacesIsFaulty", repeat(' ', 255) + "x\n", TableOutcome::faulty_line, 1, {}},
    {"ShiftJisPassedUnchanged", "echo \x83\x58\x83\x4c\x83\x83\x83\x93 \x95\x5c\xb1\n",
     TableOutcome::run, 0, {"echo \x83\x58\x83\x4c\x83\x83\x83\x93 \x95\x5c\xb1\n"}},
    {"NulByteIsFaulty", std::string("spiral\nsp\0ral\n", 14), TableOutcome::faulty_line, 2, {}},
    {"NulAloneIsFaulty", std::string("spiral\n\0\0\n", 10), TableOutcome::faulty_line, 2, {}},
};

class TableRules : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableRules, OutcomeAndEveryPiece) {
  const TableCase& c = GetParam();
  TableResult result = check_table(c.bytes.data(), c.bytes.size());
  ASSERT_EQ(result.outcome, c.outcome);
  if (c.outcome == TableOutcome::faulty_line) {
    EXPECT_EQ(result.line, c.line);
    EXPECT_EQ(result.count, c.line) << "the faulty piece counts, later ones are not read";
  }
  if (c.outcome == TableOutcome::no_data) {
    EXPECT_EQ(result.count, 0u);
  }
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

TEST_P(TableRules, ReadsTheSamePiecesWhateverTheReadSizes) {
  const std::string& bytes = GetParam().bytes;
  Pieces whole = pieces_of(bytes, SIZE_MAX);
  EXPECT_EQ(pieces_of(bytes, 1), whole);
  EXPECT_EQ(pieces_of(bytes, 7), whole);
}

INSTANTIATE_TEST_SUITE_P(Tables, TableRules, ::testing::ValuesIn(kCases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// A source that fails after handing out `good` bytes, or that hands out
// other bytes after it was rewound.
class TroubledSource final : public TableSource {
 public:
  TroubledSource(std::string first, std::string later, std::size_t good = SIZE_MAX)
      : first_(std::move(first)), later_(std::move(later)), good_(good) {}
  long read_bytes(char* buffer, std::size_t capacity) override {
    const std::string& bytes = rewound_ ? later_ : first_;
    if (at_ >= good_) return -1;
    std::size_t count = std::min({capacity, bytes.size() - at_, good_ - at_});
    bytes.copy(buffer, count, at_);
    at_ += count;
    return static_cast<long>(count);
  }
  bool rewind() override {
    rewound_ = true;
    at_ = 0;
    return can_rewind;
  }
  bool can_rewind = true;

 private:
  std::string first_, later_;
  std::size_t good_;
  std::size_t at_ = 0;
  bool rewound_ = false;
};

TEST(TableTrouble, ReadErrorMeansTheTableCannotBeRead) {
  TroubledSource source("spiral\nduel\n", "", 9);
  TextReader reader;
  char line_buffer[kLineBufferBytes];
  std::uint64_t count = 99;
  EXPECT_EQ(count_and_check(reader, source, line_buffer, count), TableOutcome::missing);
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

}  // namespace
}  // namespace kv::launcher
