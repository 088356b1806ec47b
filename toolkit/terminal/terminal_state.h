// Puts the terminal into the state the programs need and back again: the
// keyboard in non-canonical mode without echo or signal keys, and for the
// display programs autowrap off and the cursor hidden. Signal handlers only
// record what arrived and wake the host's waits through a pipe, so that the
// host can restore everything before the program ends or stops.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <termios.h>
#include <type_traits>

namespace kv {

// What the host sends before a display program's first byte, and again
// when it continues after a stop: autowrap off, cursor hidden, then the
// attributes reset, so that none the shell left in force carries into the
// drawing, and a black background, as on the original machine's screen,
// unless the terminal's own is asked for.
inline constexpr char kProgramOnBlack[] = "\x1b[?7l\x1b[?25l\x1b[0;40m";
inline constexpr char kProgramOnOwnBackground[] = "\x1b[?7l\x1b[?25l\x1b[0m";
// What the host sends to hand a display program's terminal back, after the
// program's own last byte: autowrap on, attributes reset, cursor shown.
inline constexpr char kHandBackSequence[] = "\x1b[?7h\x1b[0m\x1b[?25h";
// What follows the hand-back when a key or an orderly signal ends a display
// program: the screen cleared in the user's own colours and the cursor
// home, for the prompt. With the last frame kept, the cursor goes to the
// start of the last row instead.
inline constexpr char kCleanScreenSequence[] = "\x1b[2J\x1b[H";

// Opens /dev/null for reading on each of standard input, output and error
// that is closed, before the program opens anything of its own, so that no
// file or pipe of its own is taken for them: a program started with
// standard input closed has no keyboard, as with /dev/null, and writes to a
// closed output still fail as they would.
void keep_standard_descriptors();

// Saves the modes of standard input (when it is a terminal) as the ones
// to hand back, once: later calls, and enter_terminal_state(), keep what
// was saved first. The launcher saves them as it starts; a display program
// when it enters its state, once it has the foreground.
void save_found_terminal();
// Hands the terminal back as saved: the hand-back sequence first when
// `sequence`, then the modes exactly (TCSANOW: typed-ahead input stays),
// unless another job has the terminal now (its modes are its own). Never
// stops the program on SIGTTOU. async-signal-safe
void hand_back_found_terminal(bool sequence);
// Ends the program by `signal` as its default action does, whatever
// handler or mask it had.
[[noreturn]] void end_by_signal(int signal);
// Holds SIGTTOU back while it lives, so that output and mode changes go
// out even from the background (with `stty tostop` too) and never stop the
// program. async-signal-safe
class SigttouHeld {
 public:
  SigttouHeld();
  ~SigttouHeld();
  SigttouHeld(const SigttouHeld&) = delete;
  SigttouHeld& operator=(const SigttouHeld&) = delete;

 private:
  sigset_t old_;
};
// True when standard input is a terminal whose foreground is this
// program's process group.
bool holds_terminal();
// Whether `signal` is ignored now (as nohup or a shell leaves it).
bool signal_ignored(int signal);
// Makes `group` the foreground of the terminal on standard input.
void give_terminal(pid_t group);
// The signals that stop a job, from the keyboard or the terminal, and that
// a program acts on before it stops (SIGSTOP cannot be caught).
inline constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr bool is_stop_signal(int signal) {
  for (int stop : kStopSignals) {
    if (signal == stop) return true;
  }
  return false;
}
// Stops the program's whole process group by `signal` with its default
// effect, as a job stops, and returns once continued. A group that nothing
// can continue (orphaned) is not stopped by the system: it goes on at once.
void stop_group(int signal);
// Adds to `set` every signal whose default action ends a process and that
// does not come from a fault of the program itself: the ones a program
// acts on, or passes on, before it ends.
void add_ending_signals(sigset_t& set);

// Installs the signal handlers, then saves the modes of standard input (when
// it is a terminal and none were saved yet) and sets the program's. A display program started in
// the background first stops, as a full-screen program does, until it is in
// the foreground; then autowrap goes off, the cursor is hidden and the
// attributes are reset, with a black background when `black_background`.
// `keep_screen`: its end keeps the last frame instead of a clean screen.
void enter_terminal_state(bool display, bool black_background = false, bool keep_screen = false);
// The launcher, for the whole of a cycle: the keyboard modes of
// enter_terminal_state(false), but no signal handlers (the launcher takes
// its signals in its job's wait). leave_terminal_state() hands them back.
void enter_keyboard_state();
// Puts the program's modes (and a display program's screen state) in force
// again, when it has the foreground: after another program may have
// changed them.
void apply_terminal_state_again();
// The rows of the screen a display program draws on, for its end when the
// terminal does not tell its size.
void set_drawn_rows(int rows);
// Writes the hand-back sequence (display programs) and restores the saved
// modes exactly (TCSANOW: typed-ahead input stays). At a display program's
// own end (`at_end`), when it has the foreground, the clean screen follows
// the hand-back (or, keeping the screen, the cursor goes to the start of
// the last row), and then the warnings about its settings are written
// again. Idempotent.
void leave_terminal_state(bool at_end = false);
// Acts on signals recorded since the last call: ends the program for every
// signal whose default action ends a process (leaving the screen as a key
// does, but for SIGHUP), hands the terminal back and
// stops its process group for SIGTSTP, SIGTTIN and SIGTTOU (the job stops
// as one) and, after SIGCONT, sets the program's state again and looks at
// the terminal's size again. `before_leaving` writes out pending output
// (`ending`: the program ends next, and output a slow terminal has not
// taken may be dropped).
void handle_terminal_signals(void (*before_leaving)(bool ending));
// For a display program, once a frame: when another job has taken the
// terminal, hands it back and waits, drawing nothing, until the program has
// the foreground again or a signal ends it; when nothing can ever give it
// back (the process group is orphaned, as when the launcher above it was
// killed), writes the hand-back sequence for the job that has it (no clean
// screen, its modes left alone) and exits at once with status 129, that of
// a hang-up, without dying by SIGHUP, which a shell above would report.
void keep_to_foreground(void (*before_leaving)(bool ending));
// True when standard input is the terminal whose modes were changed.
bool keyboard_is_terminal();
// True when the terminal has changed size (SIGWINCH) since the last
// clear_resize_signal().
bool resize_signalled();
void clear_resize_signal();

struct WakeResult {
  bool input = false;         // the input can be read (or has ended)
  bool input_closed = false;  // it hung up or failed: it cannot be slept on again
  bool signal = false;        // a signal arrived
  bool output = false;        // the output takes bytes again
};

// Sleeps until `input_fd` can be read (-1: no input watched), `output_fd`
// can be written (-1: none watched), a signal arrives, or `timeout_ns` has
// passed (negative: no limit). A signal that arrived just before the call,
// after the caller last looked at the recorded signals, ends the wait at
// once. async-signal-safe.
WakeResult wait_until_woken(int input_fd, std::int64_t timeout_ns, int output_fd = -1);

// What /proc/<pid>/stat tells of a process.
struct ProcessStat {
  char state = '?';  // 'Z' for a zombie, 'T' when stopped
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
};
// Reads it for `pid`; false when there is no such process (or no /proc).
bool read_process_stat(pid_t pid, ProcessStat& stat);
// Calls `visit(pid, stat, context)` for every process /proc lists that can
// still be read, until `visit` returns false. False when /proc cannot be
// read.
bool visit_processes(bool (*visit)(pid_t, const ProcessStat&, void*), void* context);
// The same with any callable `visit(pid, stat)` returning bool.
template <typename Visit>
bool for_each_process(Visit&& visit) {
  return visit_processes(
      [](pid_t pid, const ProcessStat& stat, void* context) {
        return (*static_cast<std::remove_reference_t<Visit>*>(context))(pid, stat);
      },
      &visit);
}

// Writes every byte to `fd`: one call in the usual case, going on after
// short writes and interruptions. Once a signal that ends the program is
// pending, what cannot go out within about 100 ms is dropped, so a terminal
// that no longer reads cannot hold the program. False when bytes were
// dropped or the terminal is gone. async-signal-safe.
bool write_all(int fd, const char* bytes, std::size_t count);

}  // namespace kv
