// Puts the terminal into the state the programs need and back again: the
// keyboard in non-canonical mode without echo or signal keys, autowrap off
// for the display programs, and signal handlers that record what arrived so
// that the host can restore everything before the program ends or stops.
#pragma once

namespace kv {

// Saves the modes of standard input (when it is a terminal) and installs the
// signal handlers. `autowrap_off` is for the display programs.
void enter_terminal_state(bool autowrap_off);
// Restores the saved modes exactly (TCSANOW: typed-ahead input stays) and
// turns autowrap back on if it was turned off. Idempotent.
void leave_terminal_state();
// Acts on signals recorded since the last call: ends the program for
// SIGTERM, SIGHUP, SIGINT and SIGQUIT, stops it for SIGTSTP and sets the
// modes again after SIGCONT. `before_leaving` writes out pending output.
void handle_terminal_signals(void (*before_leaving)());
// True when a terminating signal has arrived and is not yet handled.
bool terminal_signal_pending();
// True when standard input is the terminal whose modes were changed.
bool keyboard_is_terminal();
// True when the terminal has changed size (SIGWINCH) since the last
// clear_resize_signal().
bool resize_signalled();
void clear_resize_signal();

}  // namespace kv
