// The escape-sequence routines, each writing its exact bytes.
#include "toolkit/console/escape.h"

namespace kv {
namespace {

// Writes a number of 0 to 99 as exactly two digits.
char* put_two_digits(char* out, int value) {
  *out++ = static_cast<char>('0' + value / 10);
  *out++ = static_cast<char>('0' + value % 10);
  return out;
}

// A screen position: two digits up to 99, as the console always had them;
// a bigger terminal's rows and columns (100 to 9999) take all their digits.
char* put_position(char* out, int value) {
  if (value >= 1000) *out++ = static_cast<char>('0' + value / 1000 % 10);
  if (value >= 100) *out++ = static_cast<char>('0' + value / 100 % 10);
  return put_two_digits(out, value % 100);
}

// ESC "[" two digits, final letter: the shape of the sideways moves.
void send_count(Services& io, int count, char final) {
  char sequence[9] = {'\x1b', '['};
  char* end = put_two_digits(sequence + 2, count);
  *end++ = final;
  *end = '\0';
  io.put_text(sequence);
}

// Colour numbers above 7 are the background codes 40 to 47.
int colour_parameter(int colour) {
  static constexpr char kUnits[] = {'0', '4', '1', '5', '2', '6', '3'};
  int tens = 3;
  if (colour > 7) {
    colour -= 8;
    tens = 4;
  }
  char unit = (colour >= 0 && colour <= 6) ? kUnits[colour] : '7';
  return tens * 10 + (unit - '0');
}

}  // namespace

void move_cursor(Services& io, int row, int column) {
  char sequence[13] = {'\x1b', '['};
  char* end = put_position(sequence + 2, row);
  *end++ = ';';
  end = put_position(end, column);
  *end++ = 'H';
  *end = '\0';
  io.put_text(sequence);
}

void clear_screen(Services& io) { io.put_text("\x1b[2J"); }

// The period console had a 25th row below the 24 the programs draw on,
// so a box may reach one row past the screen.
int clear_box(Services& io, int top, int left, int bottom, int right) {
  const int last_row = io.rows() + 1;
  const int last_column = io.columns();
  if (top < 1 || bottom < 1 || top > last_row || bottom > last_row || bottom < top) return -1;
  if (left < 1 || right < 1 || left > last_column || right > last_column || right < left) return -1;
  char line[kMostScreenColumns + 1];
  int width = right - left + 1;
  for (int i = 0; i < width; ++i) line[i] = ' ';
  line[width] = '\0';
  for (int row = top; row <= bottom; ++row) {
    move_cursor(io, row, left);
    io.put_text(line);
  }
  move_cursor(io, top, left);
  return 0;
}

void set_attribute(Services& io, int effect, int colour) {
  static constexpr char kEffects[] = {'0', '1', '2', '4', '5', '7'};
  // The console's own colour codes, indexed by colour 1 to 6; 7 and above is 23.
  static constexpr int kColours[] = {0, 18, 17, 19, 20, 22, 21};
  char sequence[9] = {'\x1b', '['};
  char* end = sequence + 2;
  *end++ = (effect >= 0 && effect <= 5) ? kEffects[effect] : '0';
  if (colour > 0) {
    *end++ = ';';
    end = put_two_digits(end, colour >= 7 ? 23 : kColours[colour]);
  }
  *end++ = 'm';
  *end = '\0';
  io.put_text(sequence);
}

void set_colour(Services& io, int colour) {
  char sequence[9] = {'\x1b', '['};
  char* end = put_two_digits(sequence + 2, colour_parameter(colour));
  *end++ = 'm';
  *end = '\0';
  io.put_text(sequence);
}

void cursor_left(Services& io, int count) { send_count(io, count, 'D'); }

void cursor_right(Services& io, int count) { send_count(io, count, 'C'); }

}  // namespace kv
