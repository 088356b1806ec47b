// The line that tells of a size asked for that the terminal lacks.
#include "toolkit/console/screens.h"

#include <cstdio>
#include <cstring>

namespace kv {

// ASCII, so that it reads the same in every codeset; the cursor is hidden
// and autowrap off, so a line as wide as the terminal neither wraps nor
// scrolls. A terminal too narrow for the whole sentence gets a shorter
// one, cut to its width.
void tell_size_refused(Services& io) {
  ScreenSize asked;
  ScreenSize terminal;
  if (!io.size_refused(asked, terminal) || terminal.rows < 1 || terminal.columns < 1) return;
  char sizes[2][16];
  std::snprintf(sizes[0], sizeof sizes[0], "%dx%d", asked.columns, asked.rows);
  std::snprintf(sizes[1], sizeof sizes[1], "%dx%d", terminal.columns, terminal.rows);
  char line[128];
  std::snprintf(line, sizeof line,
                "Asked for %s, the terminal has %s: enlarge it or press a key to end", sizes[0],
                sizes[1]);
  int length = static_cast<int>(std::strlen(line));
  if (length > terminal.columns) {
    std::snprintf(line, sizeof line, "%s asked, terminal %s; a key ends", sizes[0], sizes[1]);
    length = static_cast<int>(std::strlen(line));
  }
  if (length > terminal.columns) {
    length = terminal.columns;
    line[length] = '\0';
  }
  move_cursor(io, (terminal.rows + 1) / 2, (terminal.columns - length) / 2 + 1);
  io.put_text(line);
}

}  // namespace kv
