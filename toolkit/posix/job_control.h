// Job control: where the terminal's foreground is, giving the terminal to
// a group, stopping the group as a job stops, and whether
// anything can ever give the terminal back (the orphan test).
#pragma once

#include <csignal>
#include <sys/types.h>

namespace kv {

// The terminal whose foreground matters: standard input when it is one,
// else standard output, else -1. Asked once.
int terminal_fd();
// Where a terminal's foreground is, as seen from this process's group.
enum class Foreground {
  no_terminal,    // no terminal, or not the controlling one: no foreground to wait for
  ours,           // this process's group is the foreground
  another_group,  // another group is: this one is in the background
};
// Asks the terminal `fd` (by default the one whose foreground matters)
// where its foreground is. async-signal-safe when given `fd`
Foreground foreground(int fd = terminal_fd());
// Makes `group` the foreground of the terminal on standard input.
// async-signal-safe
void give_terminal(pid_t group);
// Stops the program's whole process group by `signal` with its default
// effect, as a job stops, and returns once continued. A group that nothing
// can continue (orphaned) is not stopped by the system: it goes on at once.
void stop_group(int signal);

// Holds SIGTTOU back while it lives, so that output and mode changes go
// out even from the background (with `stty tostop` too) and never stop the
// program. Never around claim_terminal(): held, a background mode change
// goes through. async-signal-safe
class SigttouHeld {
 public:
  SigttouHeld();
  ~SigttouHeld();
  SigttouHeld(const SigttouHeld&) = delete;
  SigttouHeld& operator=(const SigttouHeld&) = delete;

 private:
  sigset_t old_;
};

enum class Claim {
  held,      // the group has the foreground (after a stop until `fg`, maybe)
  orphaned,  // nothing can ever give it: the system refused the stop
  unknown,   // interrupted, or an error that tells neither
};
// Asks the terminal for the foreground as a background job that sets
// modes does: the terminal's own modes set again, SIGTTOU with its default
// effect for the call. In the background the system stops the whole group
// (the shell reports it stopped, and `fg` continues it, the call then
// going through); an orphaned group it refuses with EIO instead, as no one
// could continue it.
Claim claim_terminal();
// True when the program's process group is orphaned, without stopping
// anything: for a program that runs and has lost the foreground.
bool group_orphaned();

}  // namespace kv
