// The host of a program that writes messages and reads keys between the
// commands it runs: its session starts only once it writes or asks for a
// key, it hands the terminal back before each command, and it can hold the
// keyboard across a run of commands (a hold session).
#pragma once

#include "toolkit/host/posix_terminal.h"

namespace kv {

class MessageTerminal final : public PosixTerminal {
 public:
  // Saves the terminal's modes as found, to hand them back.
  MessageTerminal(TerminalSession& session, TerminalSettings settings);
  // Writes what is gathered and hands the terminal back.
  ~MessageTerminal() override;

  // Writes what is gathered and hands the terminal back as it was found
  // (session.stop): before a command starts (`cut_off`), and at the end of
  // a hold (`own` for a key or an orderly signal).
  void release(Ending ending = Ending::cut_off);
  // A hold, for a whole run of commands: the keyboard modes of its session,
  // without signal handlers (the program takes its signals in its job's
  // wait); its end writes the hand-back, then the clean screen or with the
  // last frame kept the cursor to the start of the last row.
  void hold_keyboard();
  // Stops the program's job by `signal` while the keyboard is held
  // (between two commands of a hold), as a stop during a command does: the
  // terminal handed back as found, the whole group stopped, and the held
  // modes set again once it goes on in the foreground.
  void stop_holding(int signal);

 private:
  // Started in the background, it waits for the foreground before its
  // first message or key, so that it neither clears the shell's screen nor
  // stops on its read.
  void ready() override;
};

}  // namespace kv
