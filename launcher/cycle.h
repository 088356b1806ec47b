// --cycle: line after line, each ended after its seconds, with the
// terminal held from the first turn to the last and the failed lines told
// at the end.
#pragma once

#include "launcher/state.h"
#include "launcher/system.h"
#include "toolkit/services/services.h"

namespace kv::launcher {

// A start whose line is ended after `seconds`, and then another line is
// drawn and run, the table read anew each time. Returns the exit status.
int cycle(Services& io, const System& system, State& state, unsigned seconds);

}  // namespace kv::launcher
