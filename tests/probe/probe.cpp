// Exercises the terminal host the way the display programs do.
//   kv_probe          draw a cell and a busy delay until a key, then end
//   kv_probe text     show Shift-JIS sample text, then wait for a key
//   kv_probe wait     wait one whole second, draw, end
//   kv_probe seconds  draw "s", wait a whole second, poll the key; again
//   kv_probe sizes    like the default, and on a resize start over and
//                     write "[ROWSxCOLUMNS]"
//   kv_probe idle     write the size, then wait for an event without
//                     polling; a resize writes the new size, a key ends it
//   kv_probe events   write "{ready}", then poll the host itself and write
//                     what each poll that finds something tells:
//                     "{key}" (the key is read; "q" ends it), "{resize
//                     ROWSxCOLUMNS}" (the size is taken) or "{input
//                     closed}", which ends it
//   kv_probe colour   set cyan once, then draw "c" cells in it until a key
//   kv_probe message  as the launcher does: a message, then a key
//   kv_probe fault    draw a cell, then fault
//   kv_probe kill N   draw a cell, gather another, then send itself signal
//                     N with kill(), as another process would, and draw on
//                     until a key
//   kv_probe take-terminal
//                     as a program with job control of its own: a process
//                     group of its own, the terminal's foreground given to
//                     it, raw modes set, then an end that leaves them
// The settings of every program follow the mode (--keep-screen, ...).
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include "toolkit/console/escape.h"
#include "toolkit/program/command_line.h"
#include "toolkit/host/display_terminal.h"
#include "toolkit/host/message_terminal.h"

namespace {

void write_size(kv::Services& io) {
  io.print("[%dx%d]", io.rows(), io.columns());
}

// What the drawing tells besides its cells.
enum class Sizes {
  untold,
  told,  // the screen's size at the start and after each start-over
};

int draw_until_key(kv::Services& io, Sizes sizes) {
  if (sizes == Sizes::told) write_size(io);
  for (int column = 1;; column = column % 80 + 1) {
    if (io.key_pressed()) {
      if (sizes == Sizes::told && io.start_over()) {
        write_size(io);
        continue;
      }
      io.read_key();
      return 0;
    }
    kv::set_colour(io, column % 8);
    kv::move_cursor(io, 12, column);
    io.put_text("x");
    io.busy_delay(32000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr kv::ProgramInfo kInfo{"kv_probe", "Exercises the terminal host.", ""};
  kv::CommandLine line = kv::read_command_line(argc, argv, kInfo);
  if (line.exit_status >= 0) return line.exit_status;
  const char* mode = argc > 1 && argv[1][0] != '-' ? argv[1] : "draw";
  if (std::strcmp(mode, "take-terminal") == 0) {
    signal(SIGTTOU, SIG_IGN);  // a background group asking for the foreground
    if (setpgid(0, 0) != 0 || tcsetpgrp(STDIN_FILENO, getpgrp()) != 0) return 1;
    termios modes{};
    tcgetattr(STDIN_FILENO, &modes);
    cfmakeraw(&modes);
    return tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0 ? 0 : 1;
  }
  bool message = std::strcmp(mode, "message") == 0;
  std::optional<kv::MessageTerminal> message_host;
  std::optional<kv::DisplayTerminal> display_host;
  kv::TerminalSession& session = kv::TerminalSession::the();
  kv::Host& terminal = message ? static_cast<kv::Host&>(message_host.emplace(session, line.settings))
                               : display_host.emplace(session, line.settings);
  kv::Services io(terminal);
  if (message) {
    io.put_line("press a key");
    io.read_key();
    return 0;
  }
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
  if (std::strcmp(mode, "seconds") == 0) {
    for (;;) {
      if (io.key_pressed()) {
        io.read_key();
        return 0;
      }
      io.put_text("s");
      io.wait_seconds(1);
    }
  }
  if (std::strcmp(mode, "idle") == 0) {
    write_size(io);
    for (;;) {
      io.wait_for_event();
      if (!io.start_over()) break;
      write_size(io);
    }
    io.read_key();
    return 0;
  }
  if (std::strcmp(mode, "events") == 0) {
    io.put_text("{ready}");
    for (;;) {
      switch (terminal.poll_event()) {
        case kv::Event::none:
          io.busy_delay(32000);
          break;
        case kv::Event::key:
          io.put_text("{key}");
          if (io.read_key() == 'q') return 0;
          break;
        case kv::Event::resize: {
          kv::ScreenSize size = terminal.screen_size();
          io.print("{resize %dx%d}", size.rows, size.columns);
          break;
        }
        case kv::Event::input_closed:
          io.put_text("{input closed}");
          return 0;
      }
    }
  }
  if (std::strcmp(mode, "colour") == 0) {
    kv::set_colour(io, 5);
    for (int column = 1; !io.key_pressed(); column = column % 80 + 1) {
      kv::move_cursor(io, 12, column);
      io.put_text("c");
      io.busy_delay(32000);
    }
    io.read_key();
    return 0;
  }
  if (std::strcmp(mode, "fault") == 0) {
    kv::move_cursor(io, 1, 1);
    io.put_text("x");
    io.key_pressed();  // the cell goes out
    // A page that may not be touched: a fault no sanitizer checks for first.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
    return 0;
  }
  if (std::strcmp(mode, "kill") == 0 && argc > 2) {
    kv::move_cursor(io, 1, 1);
    io.put_text("x");
    io.key_pressed();  // the cell goes out
    kv::move_cursor(io, 2, 1);
    io.put_text("y");  // gathered: unpaced, it waits for the next key poll
    kill(getpid(), std::atoi(argv[2]));
    return draw_until_key(io, Sizes::untold);
  }
  return draw_until_key(io, std::strcmp(mode, "sizes") == 0 ? Sizes::told : Sizes::untold);
}
