// Exercises the terminal host the way the display programs do.
//   kv_probe          draw a cell and a busy delay until a key, then end
//   kv_probe text     show Shift-JIS sample text, then wait for a key
//   kv_probe wait     wait one whole second, draw, end
#include <cstring>

#include "toolkit/console/escape.h"
#include "toolkit/terminal/posix_terminal.h"

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "draw";
  kv::PosixTerminal terminal(kv::TerminalRole::display);
  kv::Services io(terminal);
  if (std::strcmp(mode, "text") == 0) {
    kv::move_cursor(io, 1, 1);
    io.put_text("\xA5");
    kv::move_cursor(io, 2, 1);
    io.put_text("\xCE\xDF\x20\xDD");
    kv::move_cursor(io, 3, 1);
    io.print("%s|%d|%c\n", "\x83\x65\x83\x58\x83\x67", 42, 'Z');
    io.read_key();
    return 0;
  }
  if (std::strcmp(mode, "wait") == 0) {
    io.wait_seconds(1);
    kv::move_cursor(io, 1, 1);
    io.put_text("done");
    return 0;
  }
  for (int column = 1;; column = column % 80 + 1) {
    if (io.key_pressed()) {
      io.read_key();
      return 0;
    }
    kv::set_colour(io, column % 8);
    kv::move_cursor(io, 12, column);
    io.put_text("x");
    io.busy_delay(32000);
  }
}
