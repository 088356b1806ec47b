// The message a start shows on the terminal when its table is missing,
// empty, faulty or open to others: in Japanese, with English under it
// where the locale's language is not Japanese (in English alone where the
// terminal cannot show Japanese, as on the Linux console); a key ends it,
// and one English line on standard error tells what is wrong.
#pragma once

#include <cstdint>

#include "launcher/system.h"
#include "launcher/table.h"
#include "launcher/table_place.h"
#include "toolkit/services/services.h"

namespace kv::launcher {

// What went wrong with the table, for the message and the English line.
struct TableError {
  TableOutcome outcome = TableOutcome::missing;  // missing, faulty_line or no_data
  std::uint64_t line = 0;                        // faulty_line: its number
  const char* why = nullptr;                     // in English; nullptr when not known
  bool others_can_change = false;  // not run, as others can change it (why says how)
};

// Clears the screen (not on a terminal that shows escape sequences as
// text), shows the message for `error` (missing, faulty_line
// naming its line, or no_data), in Japanese or, where the terminal's font
// has none, in English, asks for a key and waits for it; then one
// English line on standard error under `name` tells what is wrong, with
// the table's path and the command that checks it. Returns the exit
// status for a table error.
int report_table_error(Services& io, const System& system, const char* name,
                       const TablePlace& place, const TableError& error);

}  // namespace kv::launcher
