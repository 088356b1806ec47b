// The signals of a program that owns a terminal: the handlers, what they
// record, the self-pipe that wakes every wait, and the waits themselves.
//
// The rule kept here: a handler only records (a flag, and one byte to the
// self-pipe so that a wait about to begin still wakes), and the program's
// loop acts on what was recorded, handing the terminal back before it ends
// or stops. Two exceptions: a fault, whose handler hands the terminal back
// first (through the hook given to install_signal_handlers) because the
// program cannot go on, and the terminal's own SIGTTIN/SIGTTOU stop, which
// stops at once, inside the read or write, as with no handler.
#pragma once

#include <csignal>
#include <cstdint>

namespace kv {

// Installs the handlers, once (later calls do nothing), for every signal
// that ends a process, the stop signals, SIGCONT and SIGWINCH, but not
// those ignored when the program started (nohup). `fault_hand_back` runs
// in the handler of a fault before the fault takes its course; it must be
// async-signal-safe.
void install_signal_handlers(void (*fault_hand_back)());
// Installs the handlers of the faults alone, once (install_signal_handlers
// includes them): for a program that takes its other signals itself, as in
// the wait for a command it runs.
void install_fault_handlers(void (*fault_hand_back)());

// The ending signal recorded first, or 0. async-signal-safe
int ending_signal();
// The stop signal recorded since the last call, or 0.
int take_stop_signal();
// True when SIGCONT came since the last call.
bool take_continue();
// Forgets a stop and a continue recorded: the program's own stop, waiting
// for the foreground, causes them.
void forget_stop_and_continue();
// True when the terminal has changed size (SIGWINCH, or SIGCONT, after
// which it may have) since the last clear_resize_signal().
bool resize_signalled();
void clear_resize_signal();

// What a wait found on the input it watched.
enum class Readiness {
  none,      // nothing
  readable,  // it can be read (its end too, where reading tells it)
  closed,    // it hung up or failed with nothing to read: it cannot be slept on again
};

struct WakeResult {
  Readiness input = Readiness::none;
  bool signal = false;        // a signal arrived
  bool output = false;        // the output takes bytes again
};

// Sleeps until `input_fd` can be read (-1: no input watched), `output_fd`
// can be written (-1: none watched), a signal arrives, or `timeout_ns` has
// passed (negative: no limit). A signal that arrived just before the call,
// after the caller last looked at the recorded signals, ends the wait at
// once. async-signal-safe.
WakeResult wait_until_woken(int input_fd, std::int64_t timeout_ns, int output_fd = -1);

// Ends the program by `signal` as its default action does, whatever
// handler or mask it had.
[[noreturn]] void end_by_signal(int signal);
// Whether `signal` is ignored now (as nohup or a shell leaves it).
bool signal_ignored(int signal);
// Adds to `set` every signal whose default action ends a process and that
// does not come from a fault of the program itself: the ones a program
// acts on, or passes on, before it ends.
void add_ending_signals(sigset_t& set);
// The signals that stop a job, from the keyboard or the terminal, and that
// a program acts on before it stops (SIGSTOP cannot be caught).
inline constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr bool is_stop_signal(int signal) {
  for (int stop : kStopSignals) {
    if (signal == stop) return true;
  }
  return false;
}

}  // namespace kv
