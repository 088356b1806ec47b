/*
 * Holds the tables that drive the launcher's command line. Each reader only checks a value,
 * returning nullptr when it is good or else words for what was expected; main parses the value
 * again to keep it. An option's position is its OptionIndex, which main also uses for line.values
 * and kOptionRequests.
 */
#include "launcher/options.h"

#include <cstdint>

#include "launcher/arguments.h"
#include "launcher/own_table.h"

namespace kv::launcher {
namespace {

const char* read_line_number(const char* value, TerminalSettings&) {
  std::uint64_t line = 0;
  return parse_line_number(value, line) ? nullptr : "a line number";
}

const char* read_cycle(const char* value, TerminalSettings&) {
  // The limit is spelled out in the returned text, so changing the constant stops the build until
  // both agree.
  static_assert(kMostCycleSeconds == 86400, "the text below names the limit");
  unsigned seconds = 0;
  return parse_cycle_seconds(value, seconds) ? nullptr : "a number of seconds from 0 to 86400";
}

// Refuses only an empty name; whether the file exists is not checked here.
const char* read_table(const char* value, TerminalSettings&) {
  return *value != '\0' ? nullptr : "a file name";
}

}  // namespace

// Entries must stand in OptionIndex order. The extern declaration in options.h gives this
// constexpr array external linkage.
constexpr Option kOptions[kOptionCount] = {
    {.name = "check",
     .value_name = nullptr,
     .help = "report the table's faults and warnings and what\n"
             "a start would do with it, and end",
     .exclusive = true},
    {.name = "list",
     .value_name = nullptr,
     .help = "show the lines it picks from, numbered, and end",
     .exclusive = true},
    {.name = "run",
     .value_name = "N",
     .help = "run line N of the table, not one at random, and\n"
             "end with the line's status",
     .read = read_line_number,
     .exclusive = true,
     .kind = ValueKind::number},
    {.name = "table",
     .value_name = "FILE",
     .help = "read FILE, not your own table or the one beside\n"
             "this program",
     .read = read_table,
     .variable = "KV_TABLE",
     .kind = ValueKind::file},
    {.name = "cycle",
     .value_name = "SECONDS",
     .help = "run another line every SECONDS, until a key\n(0: no cycle)",
     .read = read_cycle,
     .variable = "KV_CYCLE",
     .exclusive = true,
     .kind = ValueKind::number},
};
// Missing initializers leave zeroed entries at the end, so an index added without its option fails
// here; the order is not checked.
static_assert(kOptions[kOptionCount - 1].name != nullptr, "an option for each index");

// Main looks up a given exclusive option other than --cycle here: --list, index 1, gives
// Request::list.
constexpr Request kOptionRequests[kRunOption + 1] = {Request::check, Request::list,
                                                     Request::run_line};

// KV_OWN_TABLE_WORDS must expand to a string literal, as it is joined to its neighbours.
constexpr ProgramInfo kProgramInfo = {
    "launcher",
    "Run one line of a table of commands, KV_SHUT.TBL, at random.",
    "The table is the one --table or KV_TABLE names, else\n"
    KV_OWN_TABLE_WORDS
    ",\nelse KV_SHUT.TBL beside this program.\n"
    "Each line is a command, run with /bin/sh -c and this program's directory\n"
    "first in PATH, so that a line such as \"spiral\" starts the display program\n"
    "installed beside it; the settings below given as options are passed on to\n"
    "it in the environment. A missing, empty or faulty table is reported in\n"
    "Japanese, with English under it unless the locale's language is Japanese\n"
    "(in English alone with plain glyphs, the Linux console's default, or a\n"
    "codeset without Japanese), and a key ends the launcher; --check tells\n"
    "every fault in English. A table that is not yours or root's, or that\n"
    "others can change (by its own or a directory's write bits), is reported\n"
    "so and never run.\n"
    "KV_TABLE=FILE and KV_CYCLE=SECONDS in the environment do as --table and\n"
    "--cycle do.\n",
    kOptions,
    kOptionCount,
};

}  // namespace kv::launcher
