// The test screen reads colours, characters and autowrap as a terminal does;
// the stream reader and the screen check read a program's bytes.
#include <gtest/gtest.h>

#include "harness/screen_check.h"
#include "harness/screen_model.h"
#include "harness/stream_reader.h"

namespace kv::testing {
namespace {

TEST(ScreenModel, ColoursCharactersAndTheLastColumn) {
  ScreenModel screen;
  EXPECT_EQ(screen.cell(1, 1).text, "") << "a never-written cell reads empty";
  screen.feed_sjis("\x1b[05;12H\x1b[34mA\x1b[42mB\x1b[37m\xA5");
  EXPECT_EQ(screen.cell(5, 12).text, "A");
  EXPECT_EQ(screen.cell(5, 12).foreground, 4);
  EXPECT_EQ(screen.cell(5, 13).background, 2);
  EXPECT_EQ(screen.cell(5, 14).text, "\xEF\xBD\xA5");
  EXPECT_EQ(screen.cell(5, 14).width, 1);
  EXPECT_EQ(screen.cursor_row(), 5);
  EXPECT_EQ(screen.cursor_column(), 15);
  // Autowrap is off: writing past column 80 of row 24 neither wraps nor scrolls.
  screen.feed_sjis("\x1b[01;01HT\x1b[24;80H  ");
  EXPECT_EQ(screen.cell(1, 1).text, "T");
  EXPECT_EQ(screen.cell(24, 80).text, " ");
  EXPECT_EQ(screen.cell(5, 12).text, "A");
}

TEST(ScreenModel, FillCoversEveryCell) {
  ScreenModel screen;
  screen.fill('Q');
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(screen.row_text(row), std::string(80, 'Q'));
}

TEST(StreamReader, MovesColoursClearsAndGlyphsAtTheirCells) {
  using Kind = StreamEvent::Kind;
  auto events = read_events("\x1b[05;12H\x1b[34mAB\x1b[2J\x1b[150;400HC\x1b[?25l");
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[0].kind, Kind::move);
  EXPECT_EQ(events[1].kind, Kind::colour);
  EXPECT_EQ(colour_number_of(events[1].code), 1);
  EXPECT_EQ(palette_of(1), 4) << "colour 1 is blue, palette 4";
  EXPECT_EQ(events[3].kind, Kind::glyph);
  EXPECT_EQ(events[3].byte, 'B');
  EXPECT_EQ(events[3].column, 13);
  EXPECT_EQ(events[3].code, 34);
  EXPECT_EQ(events[4].kind, Kind::clear);
  EXPECT_EQ(events[6].row, 150);
  EXPECT_EQ(events[6].column, 400);
  EXPECT_EQ(events[7].kind, Kind::other);
  auto paints = read_paints("\x1b[01;79HKV\x1b[02;01H \x1b[33m");
  ASSERT_EQ(paints.size(), 2u);
  EXPECT_EQ(paints[0].text, "KV");
  EXPECT_EQ(paints[0].column, 79);
  EXPECT_EQ(paints[1].row, 2);
  bool well_formed = true;
  StreamReader reader([](const StreamEvent&) {});
  reader.feed("\x1b[05;1");
  reader.feed("2H\x1b[3");  // a sequence may be split between writes
  reader.feed("1m");
  well_formed = reader.well_formed();
  EXPECT_TRUE(well_formed);
  EXPECT_EQ(reader.column(), 12);
  EXPECT_EQ(reader.colour(), 31);
}

// What lands on a screen of 4 columns by 2 rows, and what the check calls
// the first fault ("" for none).
TEST(ScreenCheck, HoldsEveryByteToTheScreen) {
  struct Case {
    const char* bytes;
    const char* fault;
  };
  const Case cases[] = {
      {"\x1b[01;01HK\x1b[34m\x1b[2J\x1b[02;04HV", ""},
      {"\x1b[03;01H", "a cursor address off the screen at row 3, column 1 (byte 0) on 4x2"},
      {"\x1b[01;05H", "a cursor address off the screen at row 1, column 5 (byte 0) on 4x2"},
      {"\x1b[00;01H", "a cursor address off the screen at row 0, column 1 (byte 0) on 4x2"},
      {"\x1b[01;04HKV", "a character off the screen at row 1, column 5 (byte 9) on 4x2"},
      {"\x1b[02;03H  ", ""},
      // A space past the edge after one at the last column lands on that blank cell.
      {"\x1b[02;04H  ", ""},
      {"\x1b[02;04HK ", "a character off the screen at row 2, column 5 (byte 9) on 4x2"},
      {"\x1b[02;04H   ", "a character off the screen at row 2, column 6 (byte 10) on 4x2"},
      {"\x1b[01;01HK\n", "a control byte (it could move the cursor or scroll) at row 1, column 2 "
                          "(byte 9) on 4x2"},
      {"\r", "a control byte (it could move the cursor or scroll) at row 1, column 1 (byte 0) "
              "on 4x2"},
      {"\x1b[?25l", "an escape sequence the programs never send at row 1, column 1 (byte 0) on 4x2"},
      {"\x1b[01 ;02H", "a malformed escape sequence at row 1, column 2 (byte 9) on 4x2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(off_screen(c.bytes, ScreenSize{2, 4}), c.fault) << ::testing::PrintToString(c.bytes);
  }

  // The screen in force counts; the first fault is kept, every one counted.
  ScreenCheck check(ScreenSize{2, 4});
  check.feed("\x1b[02;04HK\x1b[2J");
  check.screen = ScreenSize{1, 1};
  check.feed("\x1b[01;01HK\x1b[02;01HV\x1b[01;02H");
  EXPECT_EQ(check.faults(), 3u) << "the move, the V, the second move";
  EXPECT_EQ(check.first_fault(), "a cursor address off the screen at row 2, column 1 (byte 22) on 1x1");
  EXPECT_EQ(check.moves(), 4u);
  EXPECT_EQ(check.clears(), 1u);
  EXPECT_EQ(check.lowest_row(), 2);
  EXPECT_EQ(check.rightmost_column(), 4);
}

}  // namespace
}  // namespace kv::testing
