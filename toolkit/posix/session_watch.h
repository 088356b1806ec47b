// The policy for signals and the foreground over a started session: what
// a signal recorded does to the program and its terminal, what a lost
// foreground does, and the end of a program that can no longer write.
#pragma once

#include <cstddef>

#include "toolkit/posix/terminal_session.h"

namespace kv {

// How much of what is gathered a write-out sends.
enum class WriteOut {
  all,     // before a stop: all of it
  ending,  // at the end: what a slow terminal has not taken is dropped
};

// What a program has gathered for the terminal, written out before the
// session is suspended or stopped.
class PendingOutput {
 public:
  // The most a rendition sequence takes.
  static constexpr std::size_t kMaxRendition = 64;

  virtual ~PendingOutput() = default;
  // Writes out what is gathered, as much as `how` says.
  virtual void write_out(WriteOut how) = 0;
  // Writes at `out` (kMaxRendition bytes of room) the sequence that puts
  // the output's colours in force again; returns its length.
  virtual std::size_t rendition(char* out) const = 0;
};

class SessionWatch {
 public:
  SessionWatch(TerminalSession& session, PendingOutput& output)
      : session_(session), output_(output) {}

  // Acts on the signals recorded since the last call: ends the program for
  // every signal whose default action ends a process (leaving the screen as
  // a key does, but for SIGHUP); for SIGTSTP, SIGTTIN and SIGTTOU writes
  // out what is gathered, suspends the session and stops the process group
  // (the job stops as one); after its own stop, or a SIGCONT after a stop
  // it did not see, resumes the session. A SIGCONT that follows no stop
  // changes nothing and writes nothing.
  void handle_signals();
  // When another job has taken the terminal, suspends the session and
  // waits, drawing nothing, until the program has the foreground again or a
  // signal ends it; when nothing can ever give it back (the process group
  // is orphaned), ends at once (session.end_lost).
  void keep_to_foreground();
  // A write to standard output has failed with `error`: the reader has
  // gone, the disk is full, the output was closed. Nothing the program
  // draws can be seen any more, so it ends at once: the terminal's modes
  // given back, the error on standard error and status 1. A terminal that
  // has hung up (`to_terminal`, EIO) ends as its SIGHUP ends the program,
  // unless that is ignored.
  [[noreturn]] void end_on_output_failure(int error, bool to_terminal);

 private:
  void resume();

  TerminalSession& session_;
  PendingOutput& output_;
};

}  // namespace kv
