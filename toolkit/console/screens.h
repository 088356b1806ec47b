// What every display program does from one screen to the next: it draws on
// a screen big enough for it, blanks and waits on one too small, starts over
// at the new size after a resize, and ends on a key.
#pragma once

#include "toolkit/console/escape.h"
#include "toolkit/services/services.h"

namespace kv {

// `fits(rows, columns)` tells whether the program can draw on a screen of
// that size; `draw()` draws on io's screen until a key poll reports a key
// or a resize. After a resize the screen is cleared and `draw()` runs again
// at the new size (the generator is not seeded again); a key is read and
// ends the program with exit status 0. The screen is cleared once for each
// start over, and a screen too small is blanked once (with a line on it
// when it is too small for the size asked for).
// When the screen is none because the terminal is smaller than the size
// asked for, says so in a line centred on the terminal, cut to its width:
// the size asked for, the terminal's, and that a key ends the program.
void tell_size_refused(Services& io);

template <typename Fits, typename Draw>
int draw_on_each_screen(Services& io, Fits fits, Draw draw) {
  bool cleared = false;  // every start after the first follows a clear
  for (;;) {
    if (fits(io.rows(), io.columns())) {
      draw();
    } else {
      if (!cleared) clear_screen(io);
      tell_size_refused(io);
      io.wait_for_event();
    }
    if (!io.start_over()) {
      io.read_key();
      return 0;
    }
    clear_screen(io);
    cleared = true;
  }
}

}  // namespace kv
