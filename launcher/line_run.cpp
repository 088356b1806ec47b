/*
 * Strips trailing newlines from the fetched line in place, runs it through the system's commands,
 * and turns a signal that ended the wait into an exit status.
 */
#include "launcher/line_run.h"

#include <csignal>

#include "launcher/failures.h"

namespace kv::launcher {

bool run_chosen_line(const System& system, State& state, unsigned time_limit, CommandEnd& end,
                     int& status) {
  // The length test comes first, so a line of only "\n" stops at length 0 without reading index
  // -1.
  while (state.reading.line_length > 0 &&
         state.reading.line_buffer[state.reading.line_length - 1] == '\n') {
    state.reading.line_buffer[--state.reading.line_length] = '\0';
  }
  end = system.commands.run_command(state.reading.line_buffer, state.place.directory,
                                    state.place.directory_length, time_limit);
  if (end.signal != 0) {
    // A hang-up leaves the screen alone: there may be none any more.
    system.hold.hand_back_terminal(end.signal == SIGHUP ? HoldEnd::cut_off : HoldEnd::own);
    if (end.signal != SIGHUP) {
      tell_failures(system.streams, state.name, state.place, state.failures);
    }
    system.commands.end_by_signal(end.signal);
    // The shell's convention: SIGTERM (15) gives 143.
    status = 128 + end.signal;
    return false;
  }
  return true;
}

}  // namespace kv::launcher
