/*
 * Tallies a cycle's failed lines in a fixed array and prints them afterwards. note_failure updates
 * a line's entry, adds one, or counts the turn as untold once the array is full; tell_failures
 * only reads the result. The tally's count and untold have no initial values, so they must be
 * zeroed before the first note.
 */
#include "launcher/failures.h"

#include <cstdio>
#include <cstring>

#include "launcher/wording.h"

namespace kv::launcher {

void note_failure(Failures& failures, std::uint64_t line, int status) {
  for (int i = 0; i < failures.count; ++i) {
    Failure& failure = failures.lines[i];
    if (failure.line == line) {
      failure.status = status;
      ++failure.times;
      return;
    }
  }
  // Tested after the search, so a line already listed is still updated when the array is full.
  // Twenty lines failing once each leave 16 entries and 4 untold turns.
  if (failures.count == kMostFailuresTold) {
    ++failures.untold;
    return;
  }
  failures.lines[failures.count++] = {line, status, 1};
}

void tell_failures(Streams& streams, const char* name, const TablePlace& place,
                   const Failures& failures) {
  const ShownPath path(place.table_path);
  for (int i = 0; i < failures.count; ++i) {
    const Failure& failure = failures.lines[i];
    // Stays empty for a single failure, so the message then has no count.
    char times[48] = "";
    if (failure.times > 1) {
      std::snprintf(times, sizeof times, " (%llu times)",
                    static_cast<unsigned long long>(failure.times));
    }
    char action[32];
    std::snprintf(action, sizeof action, " --run %llu",
                  static_cast<unsigned long long>(failure.line));
    char command[suggested_capacity(64)];
    suggested_command(name, place, action, command, sizeof command);
    char line[sizeof command + sizeof path.text + 256];
    std::snprintf(line, sizeof line, "%s: line %llu of %s failed with status %d%s; run %s\n",
                  name, static_cast<unsigned long long>(failure.line), path.text, failure.status,
                  times, command);
    // strlen measures what the buffer holds; snprintf's result would be the untruncated length.
    streams.write_error(line, std::strlen(line));
  }
  if (failures.untold > 0) {
    char line[160];
    std::snprintf(line, sizeof line, "%s: and %llu failed %s of other lines\n", name,
                  static_cast<unsigned long long>(failures.untold),
                  plural(failures.untold, "turn", "turns"));
    streams.write_error(line, std::strlen(line));
  }
}

}  // namespace kv::launcher
