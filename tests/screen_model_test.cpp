// The test screen reads colours, characters and autowrap as a terminal does.
#include <gtest/gtest.h>

#include "tests/support/screen_model.h"
#include "tests/support/stream_reader.h"

namespace kv::testing {
namespace {

TEST(ScreenModel, ColoursCharactersAndTheLastColumn) {
  ScreenModel screen;
  EXPECT_EQ(screen.cell(1, 1).text, "") << "a never-written cell reads empty";
  // A lands in column 12, B in 13 and the single byte A5 in 14, which leaves the cursor at 15. In
  // Shift-JIS that byte is the half-width middle dot, so the cell holds its three-byte UTF-8 form
  // yet stays one column wide.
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
  // A scroll would have pushed T off row 1 and moved A up from row 5, so both must still be in
  // place after the second space.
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
  // Eight events: move, colour, A, B, clear, move, C and the cursor-hiding sequence, which has no
  // kind of its own.
  auto events = read_events("\x1b[05;12H\x1b[34mAB\x1b[2J\x1b[150;400HC\x1b[?25l");
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[0].kind, Kind::move);
  EXPECT_EQ(events[1].kind, Kind::colour);
  EXPECT_EQ(colour_number_of(events[1].code), 1);
  EXPECT_EQ(palette_of(1), 4) << "colour 1 is blue, palette 4";
  EXPECT_EQ(events[3].kind, Kind::glyph);
  EXPECT_EQ(events[3].byte, 'B');
  EXPECT_EQ(events[3].column, 13);
  // A glyph's code is the colour in force when it was written, here 34 from the sequence before A.
  EXPECT_EQ(events[3].code, 34);
  EXPECT_EQ(events[4].kind, Kind::clear);
  // Positions beyond 80 by 24 are reported as sent, not clamped.
  EXPECT_EQ(events[6].row, 150);
  EXPECT_EQ(events[6].column, 400);
  EXPECT_EQ(events[7].kind, Kind::other);
  // Adjacent glyphs join into one paint, and the trailing colour change adds none.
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

}  // namespace
}  // namespace kv::testing
