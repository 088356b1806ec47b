// Drawing the line to run: the first pass over the table, the draw, and
// the drawn line read again. A start draws any line at random; a turn of a
// cycle a line that runs a command, other than the one before when the
// table holds another; after a cycle's line failed, the next line that
// runs a command in table order, so that a run of failures tries each once.
#pragma once

#include <cstdint>

#include "launcher/state.h"
#include "launcher/system.h"
#include "toolkit/services/services.h"

namespace kv::launcher {

enum class Draw { start, turn, after_failure };

// The first pass of a start, then the draw and the drawn line fetched:
// `previous` is the line run just before in a cycle (0 for none). True
// with state.choice.chosen and the line set; false after a table error,
// shown as a start shows it, with `status` its exit status.
bool pick_line(Services& io, const System& system, State& state, std::uint64_t previous,
               Draw draw, int& status);

}  // namespace kv::launcher
