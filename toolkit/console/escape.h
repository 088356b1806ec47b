// The escape-sequence routines: cursor, clearing, attribute and colour
// requests turned into the exact bytes the console interprets. They keep no
// state; the terminal holds the cursor and the colour.
#pragma once

#include "toolkit/services/services.h"

namespace kv {

void move_cursor(Services& io, int row, int column);
void clear_screen(Services& io);
// Blanks rows top..bottom (1 to one past the screen's last, 25 at 80 by 24),
// columns left..right (1 to the screen's last) and leaves the cursor at the
// top-left cell. Returns 0, or -1 without writing anything when the box does
// not lie on the screen.
int clear_box(Services& io, int top, int left, int bottom, int right);
void set_attribute(Services& io, int effect, int colour);
void set_colour(Services& io, int colour);
void cursor_left(Services& io, int count);
void cursor_right(Services& io, int count);

}  // namespace kv
