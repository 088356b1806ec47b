// The test screen reads colours, characters and autowrap as a terminal does.
#include <gtest/gtest.h>

#include "tests/support/screen_model.h"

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

}  // namespace
}  // namespace kv::testing
