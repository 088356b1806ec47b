// The terminal a program uses, as one object with one lifecycle: start
// (save what was found, set the program's modes and, for a display
// program, its framing), suspend (hand it back for a stop or a lost
// foreground), resume (set them again), stop (hand it back for good). One
// started flag makes every call safe to repeat, and the fault handler's
// emergency hand-back is the same stop. Nothing else writes the framing
// sequences or the saved modes: the hosts and the job that runs a
// program's commands all drive this one object.
#pragma once

#include <csignal>
#include <cstddef>
#include <termios.h>

namespace kv {

// What the session sends before a display program's first byte, and again
// when it resumes: autowrap off, cursor hidden, then the attributes reset,
// so that none the shell left in force carries into the drawing, and a
// black background, as on the original machine's screen, unless the
// terminal's own is asked for.
inline constexpr char kProgramOnBlack[] = "\x1b[?7l\x1b[?25l\x1b[0;40m";
inline constexpr char kProgramOnOwnBackground[] = "\x1b[?7l\x1b[?25l\x1b[0m";
// What hands the terminal back, after the program's own last byte:
// autowrap on, attributes reset, cursor shown.
inline constexpr char kHandBackSequence[] = "\x1b[?7h\x1b[0m\x1b[?25h";
// What follows the hand-back at the program's own end: the screen cleared
// in the user's own colours and the cursor home, for the prompt. With the
// last frame kept, the cursor goes to the start of the last row instead.
inline constexpr char kCleanScreenSequence[] = "\x1b[2J\x1b[H";

// The kinds of session there are.
enum class SessionKind {
  // A program that draws: its modes, autowrap off and the cursor hidden
  // from start to stop, the signal handlers; started in the background it
  // waits for the foreground, and without a keyboard it ends at once.
  display,
  // A program that writes a message and reads a key: its modes once it
  // does, the signal handlers; started in the background it waits for the
  // foreground first.
  message,
  // The keyboard held between the commands a program runs: its modes and,
  // at the end, the hand-back bytes while it has the terminal; the fault
  // handlers alone, for the program takes its other signals itself.
  hold,
};

struct SessionSetup {
  SessionKind kind = SessionKind::message;
  bool black = false;        // a display's background is black
  bool keep_screen = false;  // its own end keeps the last frame (a display, a hold)
};

// What a hand-back of the found state writes before the found modes.
enum class HandBack {
  modes_only,     // nothing: the found modes alone
  with_sequence,  // the hand-back sequence
  after_command,  // the hand-back sequence when standard output is a terminal, as
                  // after a command the program ran, whatever it did
};

enum class Ending {
  own,      // a key, the end of input, an orderly signal: the clean screen (or the
            // last row) after the hand-back, and a display program's warnings again
  cut_off,  // a hang-up, a fault, a command to run: the hand-back bytes and the modes only
};

class TerminalSession {
 public:
  // The one session of the process.
  static TerminalSession& the();

  // Saves the modes of standard input (when it is a terminal) as the ones
  // to hand back, once: later calls keep what was saved first. A program
  // that writes messages saves them as it starts; a display program at its
  // start, once it has the foreground.
  void save_found();
  // Starts the session unless it is started: the signal handlers (once);
  // a display program started in the background, or a program about to
  // show its message, waits for the foreground first, stopped as a job that
  // sets modes is; the found modes saved, the
  // program's set (keys one at a time, unseen; no signal keys; newlines as
  // written), and a display program's framing sent.
  void start(const SessionSetup& setup);
  // Hands the terminal back for a while (a stop, a lost foreground): the
  // hand-back bytes (a display, and a hold) and the found
  // modes, when in the foreground. async-signal-safe
  void suspend();
  // Sets the program's state again after a suspend or after another
  // program changed it: a display program waits for the foreground first,
  // and `rendition` (the program's colours, an SGR sequence) follows its
  // framing in the same write.
  void resume(const char* rendition = "", std::size_t count = 0);
  // True when the terminal is to be set again after a continue: the
  // session was suspended, or the terminal's modes are no longer the
  // program's (a stop it could not see, SIGSTOP, and a shell that set its
  // own). A continue that follows no stop finds neither.
  bool needs_resume() const;
  // Hands the terminal back for good and ends the session: the hand-back,
  // for an `own` ending in the foreground followed in the same write by the
  // clean screen or, keeping the screen, by the cursor to the start of the
  // last row; then the found modes (TCSANOW: typed-ahead input stays), not
  // while another job has the terminal. Nothing when not started.
  // async-signal-safe for `cut_off`.
  void stop(Ending ending);
  // The terminal is another job's for good: ends the program at once with
  // the status of a hang-up, without dying by SIGHUP, which a shell above it
  // would report; the hand-back bytes go out for the job that has it, its
  // modes are left alone, no clean screen.
  [[noreturn]] void end_lost();
  // The terminal as found: the hand-back sequence first as `how` says
  // (and when the terminal takes escape sequences), then the found modes,
  // unless another job has the terminal now. Never stops the program on
  // SIGTTOU. After every command a program runs, whatever it did.
  // async-signal-safe
  void hand_back_found(HandBack how) const;

  // The program has let the job of a command it runs have the terminal's
  // foreground (true), or has it back (false). While it is lent, the
  // foreground is wherever the command put it, the program's to take back
  // when the command ends, and a fault of the program takes it back before
  // the hand-back.
  void set_lent(bool lent) { lent_ = lent ? 1 : 0; }
  bool lent() const { return lent_ != 0; }
  // The fault handlers alone, for a program that lends the terminal without
  // a started session: a fault then hands back what a command leaves.
  void guard_faults();
  // A fault's way out: the terminal taken back when it is lent, then the
  // hand-back (the session's stop; when not started and the terminal was
  // lent, the found modes and the hand-back bytes). async-signal-safe
  void stop_at_fault();
  // For a terminal that shows escape sequences as text: the hand-back
  // bytes and the clean screen are never written (the modes still are).
  void set_takes_escapes(bool takes) { takes_escapes_ = takes; }

  bool started() const { return started_ != 0; }
  // True when standard input is the terminal whose modes were changed.
  bool keyboard_is_terminal() const { return started() && have_modes_; }
  // The rows a display program draws on, for its end when the terminal
  // does not tell its size.
  void set_drawn_rows(int rows) { drawn_rows_ = rows > 0 ? rows : 24; }

 private:
  void apply(const char* rendition = "", std::size_t count = 0) const;
  // What waiting for the foreground does without a keyboard.
  enum class NoKeyboard { waits, ends };
  void wait_for_foreground(NoKeyboard no_keyboard);
  bool writes_framing() const;
  HandBack framing_hand_back() const {
    return writes_framing() ? HandBack::with_sequence : HandBack::modes_only;
  }
  bool display() const { return setup_.kind == SessionKind::display; }

  termios found_{};
  termios program_{};
  bool have_modes_ = false;
  bool found_saved_ = false;
  volatile std::sig_atomic_t started_ = 0;
  volatile std::sig_atomic_t lent_ = 0;
  bool takes_escapes_ = true;
  bool suspended_ = false;  // handed back by suspend(), not yet resumed
  SessionSetup setup_{};
  int drawn_rows_ = 24;
};

}  // namespace kv
