// The bytes of every escape-sequence routine, against the documented table.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "harness/scripted_host.h"
#include "toolkit/console/escape.h"

namespace kv {
namespace {

// One row of the table below: `run` makes the call on a fresh Services, and `call` is only the
// label a failure prints. `bytes` is a std::string so that the box cases can build theirs with
// box_rows().
struct ByteCase {
  const char* call;
  std::function<void(Services&)> run;
  std::string bytes;
};

// What clear_box() sends before its closing cursor move. The bytes are built without
// move_cursor(), so a change to its format shows up as a mismatch. `left` comes already formatted:
// rows 24 to 25 with "79" and two spaces give ESC[24;79H, two spaces, ESC[25;79H, two spaces.
std::string box_rows(int top, int bottom, const std::string& left, const std::string& spaces) {
  std::string out;
  for (int row = top; row <= bottom; ++row) {
    // Only rows below 10 need the zero; from 100 up to_string() gives all the digits, as
    // put_position() does.
    out += "\x1b[" + std::string(row < 10 ? "0" : "") + std::to_string(row) + ";" + left + "H" +
           spaces;
  }
  return out;
}

// Besides ordinary values, the table pins the fallbacks: an effect outside 0 to 5 is sent as 0, an
// attribute colour of 0 or less is left out, and one of 7 or more becomes 23. For set_colour(), 12
// becomes 12 - 8 = 4, whose unit is 2, hence 42; 16 becomes 8, past the unit table, hence 47.
TEST(Escape, BytesOfEveryRoutine) {
  const ByteCase cases[] = {
      {"move_cursor(5, 12)", [](Services& io) { move_cursor(io, 5, 12); }, "\x1b[05;12H"},
      {"move_cursor(24, 80)", [](Services& io) { move_cursor(io, 24, 80); }, "\x1b[24;80H"},
      {"move_cursor(1, 1)", [](Services& io) { move_cursor(io, 1, 1); }, "\x1b[01;01H"},
      {"move_cursor(0, 99)", [](Services& io) { move_cursor(io, 0, 99); }, "\x1b[00;99H"},
      {"move_cursor(150, 400)", [](Services& io) { move_cursor(io, 150, 400); }, "\x1b[150;400H"},
      {"move_cursor(100, 1005)", [](Services& io) { move_cursor(io, 100, 1005); }, "\x1b[100;1005H"},
      {"clear_screen()", [](Services& io) { clear_screen(io); }, "\x1b\x5b\x32\x4a"},
      {"cursor_right(3)", [](Services& io) { cursor_right(io, 3); }, "\x1b[03C"},
      {"cursor_left(0)", [](Services& io) { cursor_left(io, 0); }, "\x1b[00D"},
      {"cursor_left(42)", [](Services& io) { cursor_left(io, 42); }, "\x1b[42D"},
      {"set_attribute(0, 0)", [](Services& io) { set_attribute(io, 0, 0); }, "\x1b[0m"},
      {"set_attribute(3, 0)", [](Services& io) { set_attribute(io, 3, 0); }, "\x1b[4m"},
      {"set_attribute(5, 2)", [](Services& io) { set_attribute(io, 5, 2); }, "\x1b[7;17m"},
      {"set_attribute(9, 9)", [](Services& io) { set_attribute(io, 9, 9); }, "\x1b[0;23m"},
      {"set_attribute(1, 1)", [](Services& io) { set_attribute(io, 1, 1); }, "\x1b[1;18m"},
      {"set_attribute(2, 3)", [](Services& io) { set_attribute(io, 2, 3); }, "\x1b[2;19m"},
      {"set_attribute(4, 4)", [](Services& io) { set_attribute(io, 4, 4); }, "\x1b[5;20m"},
      {"set_attribute(-1, 5)", [](Services& io) { set_attribute(io, -1, 5); }, "\x1b[0;22m"},
      {"set_attribute(1, 6)", [](Services& io) { set_attribute(io, 1, 6); }, "\x1b[1;21m"},
      {"set_attribute(1, 7)", [](Services& io) { set_attribute(io, 1, 7); }, "\x1b[1;23m"},
      {"set_attribute(1, -3)", [](Services& io) { set_attribute(io, 1, -3); }, "\x1b[1m"},
      {"set_colour(0)", [](Services& io) { set_colour(io, 0); }, "\x1b[30m"},
      {"set_colour(1)", [](Services& io) { set_colour(io, 1); }, "\x1b[34m"},
      {"set_colour(2)", [](Services& io) { set_colour(io, 2); }, "\x1b[31m"},
      {"set_colour(3)", [](Services& io) { set_colour(io, 3); }, "\x1b[35m"},
      {"set_colour(4)", [](Services& io) { set_colour(io, 4); }, "\x1b[32m"},
      {"set_colour(5)", [](Services& io) { set_colour(io, 5); }, "\x1b[36m"},
      {"set_colour(6)", [](Services& io) { set_colour(io, 6); }, "\x1b[33m"},
      {"set_colour(7)", [](Services& io) { set_colour(io, 7); }, "\x1b[37m"},
      {"set_colour(8)", [](Services& io) { set_colour(io, 8); }, "\x1b[40m"},
      {"set_colour(12)", [](Services& io) { set_colour(io, 12); }, "\x1b[42m"},
      {"set_colour(15)", [](Services& io) { set_colour(io, 15); }, "\x1b[47m"},
      {"set_colour(16)", [](Services& io) { set_colour(io, 16); }, "\x1b[47m"},
      {"set_colour(-1)", [](Services& io) { set_colour(io, -1); }, "\x1b[37m"},
      {"clear_box(5, 10, 5, 10)", [](Services& io) { EXPECT_EQ(clear_box(io, 5, 10, 5, 10), 0); },
       "\x1b[05;10H \x1b[05;10H"},
      {"clear_box(1, 1, 25, 80)", [](Services& io) { EXPECT_EQ(clear_box(io, 1, 1, 25, 80), 0); },
       box_rows(1, 25, "01", std::string(80, ' ')) + "\x1b[01;01H"},
      {"clear_box(24, 79, 25, 80)",
       [](Services& io) { EXPECT_EQ(clear_box(io, 24, 79, 25, 80), 0); },
       box_rows(24, 25, "79", "  ") + "\x1b[24;79H"},
  };
  for (const auto& c : cases) {
    // A new host for each case, since `output` is compared whole and must hold this call's bytes
    // alone.
    testing::ScriptedHost host;
    Services io(host);
    c.run(io);
    EXPECT_EQ(host.output, c.bytes) << c.call;
  }
}

// The default screen ends at row 24 and column 80, so 26 is the first row refused and 81 the first
// column. The other boxes start or end below 1, or have their edges reversed.
TEST(Escape, ClearBoxRefusesBoxesOffTheScreen) {
  // Top, left, bottom, right, the order of clear_box()'s parameters.
  const int boxes[][4] = {{3, 10, 2, 20}, {0, 1, 1, 1},  {1, 1, 26, 1},  {1, 1, 1, 81},
                          {1, 0, 1, 1},   {1, 5, 1, 4},  {26, 1, 26, 1}, {1, 81, 1, 81},
                          {-1, 1, 1, 1},  {1, 1, 1, -1}};
  for (const auto& b : boxes) {
    testing::ScriptedHost host;
    Services io(host);
    EXPECT_EQ(clear_box(io, b[0], b[1], b[2], b[3]), -1)
        << b[0] << "," << b[1] << "," << b[2] << "," << b[3];
    // A refusal must come before the first cursor move, so not even a partial sequence is sent.
    EXPECT_EQ(host.output, "");
  }
}

// On any screen a box may reach one row past the last and the last column,
// the widest screen's rows whole.
TEST(Escape, ClearBoxIsBoundByTheScreen) {
  struct Case {
    ScreenSize screen;
    int box[4];
    bool accepted;
  };
  // The last 10 by 40 box would fit the default screen, so its refusal shows that the limits
  // follow the host's size. Row 1000 on the 999 by 999 screen also takes a four-digit position.
  const Case cases[] = {
      {{36, 132}, {1, 1, 37, 132}, true},   {{36, 132}, {37, 132, 37, 132}, true},
      {{36, 132}, {1, 1, 38, 1}, false},    {{36, 132}, {1, 1, 1, 133}, false},
      {{999, 999}, {999, 1, 1000, 999}, true}, {{999, 999}, {1, 1, 1, 1000}, false},
      {{10, 40}, {1, 1, 11, 40}, true},     {{10, 40}, {12, 1, 12, 1}, false},
      {{10, 40}, {1, 41, 1, 41}, false},    {{10, 40}, {1, 1, 25, 80}, false},
  };
  for (const auto& c : cases) {
    testing::ScriptedHost host(c.screen);
    Services io(host);
    const int* b = c.box;
    std::ostringstream what;
    // Columns come first here, though ScreenSize holds rows first: {36, 132} prints as 132x36.
    what << c.screen.columns << "x" << c.screen.rows << ": " << b[0] << "," << b[1] << ","
         << b[2] << "," << b[3];
    if (!c.accepted) {
      EXPECT_EQ(clear_box(io, b[0], b[1], b[2], b[3]), -1) << what.str();
      EXPECT_EQ(host.output, "") << what.str();
      // The expected bytes below make sense only for an accepted box.
      continue;
    }
    EXPECT_EQ(clear_box(io, b[0], b[1], b[2], b[3]), 0) << what.str();
    std::string left = std::to_string(b[1]);
    if (b[1] < 10) left = "0" + left;
    // Both edges belong to the box, hence the + 1: columns 132 to 132 are one space.
    const std::string spaces(static_cast<std::size_t>(b[3] - b[1] + 1), ' ');
    // The closing move back to the top-left cell, which box_rows() leaves out.
    const std::string home = "\x1b[" + std::string(b[0] < 10 ? "0" : "") + std::to_string(b[0]) +
                             ";" + left + "H";
    EXPECT_EQ(host.output, box_rows(b[0], b[2], left, spaces) + home) << what.str();
  }
}

}  // namespace
}  // namespace kv
