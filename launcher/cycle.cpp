#include "launcher/cycle.h"

#include "launcher/choice.h"
#include "launcher/exit_status.h"
#include "launcher/line_run.h"

namespace kv::launcher {

// --cycle: a start whose line is ended after `seconds`, and then another
// line is drawn and run, the table read anew each time, with the terminal
// held as the programs need it from the first turn to the last. A line
// that ends by itself with status 0 (a key) ends the cycle with 0. One that
// fails (another status, a signal the launcher did not send, no
// interpreter) is noted and the cycle goes on, until every line has failed
// one after the other with no turn running to its end in between: the
// cycle then ends with the last status, so that it never spins. The
// terminal is handed back with the clean screen (unless the last frame is
// to stay) and the failures are told.
int cycle(Services& io, const System& system, State& state, unsigned seconds) {
  system.hold.hold_terminal();
  int status = 0;
  std::uint64_t failed_in_row = 0;
  for (std::uint64_t previous = 0;; previous = state.choice.chosen) {
    CommandEnd end;
    Draw draw = failed_in_row > 0 ? Draw::after_failure : Draw::turn;
    if (!pick_line(io, system, state, previous, draw, status) ||
        !run_chosen_line(system, state, seconds, end, status)) {
      break;
    }
    if (end.cut_short) {
      failed_in_row = 0;
      continue;
    }
    status = end.started ? end.status : kExitNotStarted;
    if (status == 0) break;
    note_failure(state.failures, state.choice.chosen, status);
    if (++failed_in_row >= state.choice.command_count) break;
  }
  // Nothing when a message or a signal handed it back already.
  system.hold.hand_back_terminal(HoldEnd::own);
  tell_failures(system.streams, state.name, state.place, state.failures);
  return status;
}

}  // namespace kv::launcher
