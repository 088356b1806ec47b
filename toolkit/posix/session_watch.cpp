// What a recorded signal, a lost foreground or a failed write does to a started session.
#include "toolkit/posix/session_watch.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "toolkit/posix/job_control.h"
#include "toolkit/posix/signals.h"

namespace kv {

// Sets the session again (session.resume), what was gathered before it
// first, and then the colours the program's output had put in force, so
// that it draws on in them.
void SessionWatch::resume() {
  char rendition[PendingOutput::kMaxRendition];
  {
    SigttouHeld held;
    output_.write_out(WriteOut::all);
  }
  std::size_t count = output_.rendition(rendition);
  session_.resume(rendition, count);
}

void SessionWatch::handle_signals() {
  if (int signal = ending_signal(); signal != 0) {
    {
      SigttouHeld held;
      output_.write_out(WriteOut::ending);
      // A hang-up leaves a terminal that is gone, or is to be left alone.
      session_.stop(signal == SIGHUP ? Ending::cut_off : Ending::own);
    }
    end_by_signal(signal);
  }
  bool stopped = false;
  if (int signal = take_stop_signal(); signal != 0) {
    {
      SigttouHeld held;
      output_.write_out(WriteOut::all);
      session_.suspend();
    }
    // The whole job stops, by the signal that came, so that the shell (or
    // the program) above it sees it stopped and takes the terminal back.
    stop_group(signal);
    stopped = true;
  }
  bool continued = take_continue();
  if (stopped || (continued && session_.needs_resume())) resume();
}

void SessionWatch::end_on_output_failure(int error, bool to_terminal) {
  if (to_terminal && error == EIO) {
    raise(SIGHUP);
    handle_signals();
  }
  {
    SigttouHeld held;
    session_.stop(Ending::cut_off);
  }
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program_invocation_short_name,
               std::strerror(error));
  _exit(1);
}

void SessionWatch::keep_to_foreground() {
  if (!session_.started() || foreground() != Foreground::another_group) return;
  if (group_orphaned()) session_.end_lost();
  {
    SigttouHeld held;
    output_.write_out(WriteOut::all);
    session_.suspend();
  }
  while (foreground() == Foreground::another_group) {
    if (group_orphaned()) session_.end_lost();
    wait_until_woken(-1, 1'000'000'000);
    handle_signals();
  }
  resume();
}

}  // namespace kv
