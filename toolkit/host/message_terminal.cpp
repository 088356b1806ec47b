// The host of a program that writes messages between the commands it runs.
#include "toolkit/host/message_terminal.h"

#include "toolkit/posix/job_control.h"

namespace kv {

MessageTerminal::MessageTerminal(TerminalSession& session, TerminalSettings settings)
    : PosixTerminal(session, settings) {
  session_.save_found();
}

MessageTerminal::~MessageTerminal() { release(); }

// Its messages go out untranslated too.
void MessageTerminal::ready() { start_session({.kind = SessionKind::message}); }

void MessageTerminal::release(Ending ending) {
  out_.finish();
  check_output();
  session_.stop(ending);
}

void MessageTerminal::hold_keyboard() {
  release();
  session_.start({.kind = SessionKind::hold, .keep_screen = settings_.keep_screen});
}

void MessageTerminal::stop_holding(int signal) {
  {
    SigttouHeld held;
    out_.finish();
    session_.suspend();
  }
  stop_group(signal);
  session_.resume();
}

}  // namespace kv
