#include "launcher/launcher.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "toolkit/console/escape.h"

namespace kv::launcher {
namespace {

// The messages, in Shift-JIS. Each dot is a full-width full stop (0x81 0x44).
// "%sがありません．．．\n"
constexpr char kMissingMessage[] =
    "%s\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x44\x81\x44\x81\x44\n";
// "%s内の%d行目に誤りがあります．．．\n"
constexpr char kFaultyLineMessage[] =
    "%s\x93\xe0\x82\xcc%d\x8d\x73\x96\xda\x82\xc9\x8c\xeb\x82\xe8\x82\xaa\x82\xa0\x82\xe8"
    "\x82\xdc\x82\xb7\x81\x44\x81\x44\x81\x44\n";
// "%s内のデータがありません．．．\n"
constexpr char kNoDataMessage[] =
    "%s\x93\xe0\x82\xcc\x83\x66\x81\x5b\x83\x5e\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1"
    "\x81\x44\x81\x44\x81\x44\n";
// "何かキーを押してください\n"
constexpr char kPressAnyKey[] =
    "\x89\xbd\x82\xa9\x83\x4c\x81\x5b\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3"
    "\x82\xa2\n";

// The faulty-line message after its path. A number too large for "%d" (a
// table of more than 2147483647 lines) is written out here, giving the
// same bytes.
void print_faulty_line(Services& io, std::uint64_t line) {
  const char* rest = kFaultyLineMessage + 2;  // past the path's "%s"
  if (line <= static_cast<std::uint64_t>(INT_MAX)) {
    io.print(rest, static_cast<int>(line));
    return;
  }
  const char* mark = std::strstr(rest, "%d");
  char head[sizeof kFaultyLineMessage];
  std::size_t head_length = static_cast<std::size_t>(mark - rest);
  std::memcpy(head, rest, head_length);
  head[head_length] = '\0';
  char digits[24];
  char* d = digits + sizeof digits;
  *--d = '\0';
  do {
    *--d = static_cast<char>('0' + line % 10);
    line /= 10;
  } while (line != 0);
  io.print("%s", head);
  io.put_text(d);
  io.print("%s", mark + 2);
}

// Opens the table and starts its reading at the first byte.
bool open_table(System& system, State& state) {
  start_reading(state.reader);
  return system.open_table(state.table_path);
}

// A line of a report, on standard output or standard error.
class Report final : public FaultSink {
 public:
  Report(System& system, const State& state, bool to_error)
      : system_(system), state_(state), to_error_(to_error) {}

  void text(const char* bytes, std::size_t count) {
    if (to_error_) {
      system_.write_error(bytes, count);
    } else {
      system_.write_output(bytes, count);
    }
  }
  void text(const char* bytes) { text(bytes, std::strlen(bytes)); }
  // "<table path>" followed by `rest`.
  void about_table(const char* rest) {
    text(state_.table_path);
    text(rest);
  }
  void faulty(std::uint64_t line, LineFault fault) override {
    char rest[96];
    std::snprintf(rest, sizeof rest, ":%llu: %s\n", static_cast<unsigned long long>(line),
                  fault_reason(fault));
    about_table(rest);
  }

 private:
  System& system_;
  const State& state_;
  bool to_error_;
};

// Reads the whole table and reports every faulty line, or that it cannot
// be opened or read or holds no line, then how many lines it holds and how
// many are faulty. Returns what a normal start would do with it.
TableOutcome report_whole_table(System& system, State& state, bool to_error) {
  Report report(system, state, to_error);
  if (!open_table(system, state)) {
    report.about_table(": cannot be opened: ");
    report.text(system.problem());
    report.text("\n");
    return TableOutcome::missing;
  }
  TableReport found = check_every_line(state.reader, system, state.line_buffer, &report);
  if (found.unreadable) {
    report.about_table(": cannot be read: ");
    report.text(system.problem());
    report.text("\n");
  } else if (found.lines == 0) {
    report.about_table(": holds no line\n");
  }
  system.close_table();
  char summary[96];
  std::snprintf(summary, sizeof summary, "%llu %s, %llu faulty\n",
                static_cast<unsigned long long>(found.lines), found.lines == 1 ? "line" : "lines",
                static_cast<unsigned long long>(found.faulty));
  report.text(summary);
  return found.outcome;
}

// Checks the whole table without a word; true when a normal start would
// run a line of it. The table stays open for the second pass.
bool table_is_good(System& system, State& state) {
  if (!open_table(system, state)) return false;
  TableReport found = check_every_line(state.reader, system, state.line_buffer, nullptr);
  state.line_count = found.lines;
  if (found.outcome == TableOutcome::run) return true;
  system.close_table();
  return false;
}

// --list: every line a normal start picks from, numbered, the bytes as they
// stand without their line feed.
int list_lines(System& system, State& state) {
  if (!table_is_good(system, state)) {
    report_whole_table(system, state, false);
    return kExitTableError;
  }
  if (!rewind_table(state.reader, system)) {
    system.close_table();
    report_whole_table(system, state, false);
    return kExitTableError;
  }
  Report report(system, state, false);
  for (std::uint64_t number = 1;; ++number) {
    bool too_long = false;
    int length = read_line(state.reader, system, state.line_buffer, too_long);
    if (length <= 0) break;
    while (length > 0 && state.line_buffer[length - 1] == '\n') --length;
    char head[32];
    std::snprintf(head, sizeof head, "%6llu  ", static_cast<unsigned long long>(number));
    report.text(head);
    report.text(state.line_buffer, static_cast<std::size_t>(length));
    report.text("\n");
  }
  system.close_table();
  return kExitRan;
}

// Reads the chosen line again, closes the table and runs the line.
// `report_on_error`: a table that changed meanwhile is reported on
// standard error (--run) instead of by the Japanese message.
int run_chosen_line(Services& io, System& system, State& state, bool report_on_error) {
  TableOutcome outcome =
      fetch_piece(state.reader, system, state.chosen, state.line_buffer, state.line_length);
  system.close_table();
  if (outcome != TableOutcome::run) {
    // The table changed or went away between the two passes.
    if (report_on_error) {
      report_whole_table(system, state, true);
      return kExitTableError;
    }
    return report_table_error(io, state, outcome, state.chosen);
  }
  while (state.line_length > 0 && state.line_buffer[state.line_length - 1] == '\n') {
    state.line_buffer[--state.line_length] = '\0';
  }
  CommandEnd end = system.run_command(state.line_buffer, state.table_path, state.directory_length);
  if (end.signal != 0) {
    system.end_by_signal(end.signal);
    return 128 + end.signal;
  }
  return end.started ? kExitRan : kExitNotStarted;
}

// A normal start: the first pass stops at the first faulty line, which the
// Japanese message names; a good table has a line drawn at random and run.
int start(Services& io, System& system, State& state) {
  if (!open_table(system, state)) {
    return report_table_error(io, state, TableOutcome::missing, 0);
  }
  TableOutcome outcome =
      count_and_check(state.reader, system, state.line_buffer, state.line_count);
  if (outcome != TableOutcome::run) {
    system.close_table();
    return report_table_error(io, state, outcome, state.line_count);
  }
  TimeRecord now;
  io.read_clock(now);
  io.random_seed(static_cast<unsigned>(now.minute + now.second));
  state.chosen = draw_piece(io, state.line_count) + 1;
  return run_chosen_line(io, system, state, false);
}

// --run N: the same run as a start's, of line N.
int run_numbered_line(Services& io, System& system, State& state, std::uint64_t line) {
  if (!table_is_good(system, state)) {
    report_whole_table(system, state, true);
    return kExitTableError;
  }
  if (line == 0 || line > state.line_count) {
    system.close_table();
    report_whole_table(system, state, true);
    Report report(system, state, true);
    char rest[96];
    std::snprintf(rest, sizeof rest, ": has no line %llu\n", static_cast<unsigned long long>(line));
    report.about_table(rest);
    return kExitTableError;
  }
  state.chosen = line;
  return run_chosen_line(io, system, state, true);
}

}  // namespace

bool program_directory(State& state, System& system) {
  std::size_t length = system.own_path(state.table_path, kOwnPathBytes);
  const char* problem = nullptr;
  if (length == 0 || length >= kOwnPathBytes) {
    problem = system.problem();
    length = 0;
  }
  std::size_t prefix = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (state.table_path[i] == '/') prefix = i + 1;
  }
  if (prefix == 0) {
    if (problem == nullptr) problem = "its own path names no directory";
    constexpr char kNoDirectory[] = "launcher: cannot find its own directory: ";
    system.write_error(kNoDirectory, sizeof kNoDirectory - 1);
    system.write_error(problem, std::strlen(problem));
    system.write_error("\n", 1);
    state.table_path[0] = '\0';
    state.directory_length = 0;
    return false;
  }
  std::memcpy(state.table_path + prefix, kTableName, sizeof kTableName);
  state.directory_length = prefix;
  return true;
}

std::uint64_t draw_piece(Services& io, std::uint64_t count) {
  constexpr std::uint64_t kBase = 32768;
  std::uint64_t value = 0;
  std::uint64_t range = 1;
  do {
    value = value * kBase + static_cast<std::uint64_t>(io.random_next());
    range *= kBase;
  } while (range < count && range <= UINT64_MAX / kBase);
  return value % count;
}

int report_table_error(Services& io, const State& state, TableOutcome outcome,
                       std::uint64_t line) {
  clear_screen(io);
  // The path is in the file system's encoding; only the words around it
  // are Shift-JIS.
  io.print_file_name(state.table_path);
  switch (outcome) {
    case TableOutcome::faulty_line:
      print_faulty_line(io, line);
      break;
    case TableOutcome::no_data:
      io.print("%s", kNoDataMessage + 2);
      break;
    default:
      io.print("%s", kMissingMessage + 2);
      break;
  }
  io.put_line(kPressAnyKey);
  io.read_key();
  return kExitTableError;
}

bool parse_line_number(const char* text, std::uint64_t& line) {
  if (text == nullptr || *text == '\0') return false;
  std::uint64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    unsigned digit = static_cast<unsigned>(*p - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  line = value;
  return true;
}

int run(Services& io, System& system, State& state, Request request, std::uint64_t line) {
  if (!program_directory(state, system)) return kExitTableError;
  switch (request) {
    case Request::check:
      return report_whole_table(system, state, false) == TableOutcome::run ? kExitRan
                                                                            : kExitTableError;
    case Request::list:
      return list_lines(system, state);
    case Request::run_line:
      return run_numbered_line(io, system, state, line);
    case Request::start:
      break;
  }
  return start(io, system, state);
}

}  // namespace kv::launcher
