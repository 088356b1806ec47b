// The host of a program that draws, over the POSIX terminal host.
#include "toolkit/host/display_terminal.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/posix/monotonic_clock.h"
#include "toolkit/posix/terminfo.h"

namespace kv {
namespace {

// A second description of the terminal (or the pipe) on standard output
// that writes without blocking, so that a display program can watch its
// keyboard while a slow terminal, or a pipe nobody reads, takes its
// output: the shell's own description keeps its flags. -1 when there is
// none to be had (a file, a device: the program then writes blocking).
int open_nonblocking_output() {
  struct stat own {};
  if (fstat(STDOUT_FILENO, &own) != 0) return -1;
  bool terminal = isatty(STDOUT_FILENO);
  if (!terminal && !S_ISFIFO(own.st_mode)) return -1;
  int fd = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened {};
  bool same = fstat(fd, &opened) == 0 &&
              (terminal ? own.st_rdev == opened.st_rdev && isatty(fd)
                        : own.st_dev == opened.st_dev && own.st_ino == opened.st_ino);
  if (!same) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

DisplayTerminal::DisplayTerminal(TerminalSession& session, TerminalSettings settings)
    : PosixTerminal(session, settings) {
  // Where the terminal erases to its own colour, the black screen's
  // clears are filled with black spaces; the terminal's own background
  // needs none of it.
  bool in_tmux = std::getenv("TMUX") != nullptr && std::getenv("STY") == nullptr;
  fills_clears_ = settings_.background == Background::black &&
                  !erases_in_current_colour(std::getenv("TERM"), in_tmux);
  ScreenSize terminal;
  fill_clears_over(drawable_size(terminal));
  if (joins_sound_marks(std::getenv("TERM"))) out_.separate_sound_marks();
  nonblocking_fd_ = open_nonblocking_output();
  if (nonblocking_fd_ >= 0) {
    out_.write_without_blocking(nonblocking_fd_, pacer_.on() ? OutputStream::AtEnd::may_drop
                                                             : OutputStream::AtEnd::sends_all);
  }
  start_session({.kind = SessionKind::display,
                 .black = settings_.background == Background::black,
                 .keep_screen = settings_.keep_screen});
  // Input that cannot be slept on (a file, /dev/null, a closed descriptor)
  // reads as ready, its end counting as the key: known from the start, it
  // lets no pacing sleep or whole-second wait hold up the end.
  if (!input_wakes_) poll_input();
}

DisplayTerminal::~DisplayTerminal() {
  out_.end();
  check_output();
  session_.stop(Ending::own);
}

std::int64_t DisplayTerminal::idle_wake_ns() const { return pace::kSlackNs; }

// Once a frame of real time it looks whether it still has the terminal
// (another job may have taken it).
void DisplayTerminal::watch_foreground() {
  std::int64_t now = monotonic_ns();
  if (now - foreground_checked_ns_ < pace::kSlackNs) return;
  foreground_checked_ns_ = now;
  watch_.keep_to_foreground();
}

}  // namespace kv
