// The drawn line handed to the command interpreter, and a signal that
// ended the wait for it passed on, which ends the launcher.
#pragma once

#include "launcher/commands.h"
#include "launcher/state.h"
#include "launcher/system.h"

namespace kv::launcher {

// Runs the fetched line, for at most `time_limit` seconds (0: no limit),
// filling `end`. False when a signal was passed on, which ends the
// launcher (a cycle's hold handed back and its failures told first);
// `status` is then the exit status.
bool run_chosen_line(const System& system, State& state, unsigned time_limit, CommandEnd& end,
                     int& status);

}  // namespace kv::launcher
