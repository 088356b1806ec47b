#include "launcher/launcher.h"

#include "launcher/choice.h"
#include "launcher/cycle.h"
#include "launcher/exit_status.h"
#include "launcher/line_run.h"
#include "launcher/report.h"

namespace kv::launcher {
namespace {

// A normal start: the first pass stops at the first faulty line, which the
// Japanese message names; a good table has a line drawn at random and run.
// Whatever became of the line, the status is 0 once it was handed over.
int start(Services& io, const System& system, State& state) {
  int status = 0;
  if (!pick_line(io, system, state, 0, Draw::start, status)) return status;
  CommandEnd end;
  if (!run_chosen_line(system, state, 0, end, status)) return status;
  return end.started ? kExitRan : kExitNotStarted;
}

// --run N: the same run as a start's, of line N.
int run_numbered_line(const System& system, State& state, std::uint64_t line) {
  bool good = table_is_good(system, state);
  if (good && table_doubt(state.place, system.table) != nullptr) {
    system.table.close_table();
    good = false;
  }
  if (!good) {
    report_whole_table(system, state, ReportStream::error);
    return kExitTableError;
  }
  if (line == 0 || line > state.reading.line_count) {
    system.table.close_table();
    report_no_such_line(system, state, line);
    return kExitTableError;
  }
  state.choice.chosen = line;
  TableOutcome outcome =
      fetch_piece(state.reading.reader, system.table, state.choice.chosen,
                  state.reading.line_buffer, state.reading.line_length);
  system.table.close_table();
  if (outcome != TableOutcome::run) {  // the table changed between the two passes
    report_whole_table(system, state, ReportStream::error);
    return kExitTableError;
  }
  int status = 0;
  CommandEnd end;
  if (!run_chosen_line(system, state, 0, end, status)) return status;
  return end.started ? end.status : kExitNotStarted;
}

}  // namespace

int run(Services& io, const System& system, State& state, const Invocation& invocation) {
  state.name = invocation.name;
  state.failures.count = 0;
  state.failures.untold = 0;
  if (!find_table(state.place, invocation.table, state.name, system)) return kExitTableError;
  switch (invocation.request) {
    case Request::check:
      return report_check(system, state);
    case Request::list:
      return list_lines(system, state);
    case Request::run_line:
      return run_numbered_line(system, state, invocation.line);
    case Request::start:
      break;
  }
  return invocation.cycle > 0 ? cycle(io, system, state, invocation.cycle)
                              : start(io, system, state);
}

}  // namespace kv::launcher
