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

// The messages where the terminal's font has no Japanese (the Linux
// console): the same sense, in English, around the path.
constexpr char kPressAnyKeyInEnglish[] = "Press any key.\n";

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

// The words the shell runs without looking for a program: the keywords,
// the builtins POSIX asks for, and the usual ones beside them.
constexpr const char* kShellWords[] = {
    "!",       "{",      "}",       "case",    "do",       "done",   "elif",     "else",
    "esac",    "fi",     "for",     "if",      "in",       "then",   "until",    "while",
    ".",       ":",      "alias",   "bg",      "break",    "cd",     "command",  "continue",
    "echo",    "eval",   "exec",    "exit",    "export",   "false",  "fc",       "fg",
    "getopts", "hash",   "jobs",    "kill",    "local",    "newgrp", "printf",   "pwd",
    "read",    "readonly", "return", "set",    "shift",    "test",   "times",    "trap",
    "true",    "type",   "ulimit",  "umask",   "unalias",  "unset",  "wait",
};

// The first word of a line when it is a plain command name: letters,
// digits and "._+-,@%" only, so no quoting, expansion, assignment or
// redirection can change what the shell looks up. Leading spaces and tabs
// are skipped. Returns its length (0 for none), the name zero-terminated
// in `name`.
std::size_t plain_first_word(const char* piece, std::size_t length, char (&name)[kLineBufferBytes]) {
  std::size_t at = 0;
  while (at < length && (piece[at] == ' ' || piece[at] == '\t')) ++at;
  std::size_t count = 0;
  for (; at < length && piece[at] != ' ' && piece[at] != '\t' && piece[at] != '\n'; ++at) {
    char c = piece[at];
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::strchr("._+-,@%", c) != nullptr;
    if (!plain) return 0;
    name[count++] = c;
  }
  name[count] = '\0';
  return count;
}

bool is_shell_word(const char* name) {
  for (const char* word : kShellWords) {
    if (std::strcmp(word, name) == 0) return true;
  }
  return false;
}

// "1 line" or "2 lines".
const char* plural(std::uint64_t count, const char* one, const char* more) {
  return count == 1 ? one : more;
}

// The English line after the Japanese message: what is wrong, the
// table's path, and the command that reports every fault of that table.
void tell_table_error(System& system, const State& state, const TableError& error) {
  char head[96];
  const char* before = "";
  const char* after = "";
  switch (error.outcome) {
    case TableOutcome::faulty_line:
      std::snprintf(head, sizeof head, "line %llu of ",
                    static_cast<unsigned long long>(error.line));
      before = head;
      after = " is faulty";
      break;
    case TableOutcome::no_data:
      before = "no data in ";
      break;
    default:
      before = "no table ";
      break;
  }
  char line[2 * kTablePathBytes + 1024];
  std::snprintf(line, sizeof line, "%s: %s%s%s%s%s; run '%s%s%s --check'\n", state.name, before,
                state.table_path, after, error.why != nullptr ? ": " : "",
                error.why != nullptr ? error.why : "", state.name,
                state.own_table ? " --table=" : "", state.own_table ? state.table_path : "");
  system.write_error(line, std::strlen(line));
}

// Opens the table and starts its reading at the first byte.
bool open_table(System& system, State& state) {
  start_reading(state.reader);
  return system.open_table(state.table_path);
}

// The lines of a report, on standard output or standard error, with the
// warnings of a whole check: a first word that names no program the shell
// would find, and a byte order mark at the table's start.
class Report final : public LineSink {
 public:
  Report(System& system, const State& state, bool to_error)
      : system_(system), state_(state), to_error_(to_error) {}

  void text(const char* bytes, std::size_t count) {
    bool written = to_error_ ? system_.write_error(bytes, count)
                             : system_.write_output(bytes, count);
    if (!written && !lost_) {
      lost_ = true;
      std::snprintf(why_lost_, sizeof why_lost_, "%s", system_.problem());
    }
  }
  void text(const char* bytes) { text(bytes, std::strlen(bytes)); }
  // "<table path>" followed by `rest`.
  void about_table(const char* rest) {
    text(state_.table_path);
    text(rest);
  }
  // "<table path>:<line>: " followed by `rest`.
  void about_line(std::uint64_t line, const char* rest) {
    char head[32];
    std::snprintf(head, sizeof head, ":%llu: ", static_cast<unsigned long long>(line));
    text(state_.table_path);
    text(head);
    text(rest);
  }
  void line(std::uint64_t number, const char* piece, std::size_t length,
            LineFault fault) override {
    if (number == 1 && length >= 3 && std::memcmp(piece, "\xef\xbb\xbf", 3) == 0) {
      ++warnings_;
      about_line(number, "warning: the table starts with a UTF-8 byte order mark, which "
                         "becomes part of the first command\n");
    }
    if (fault != LineFault::none) {
      about_line(number, fault_reason(fault));
      text("\n");
      return;
    }
    char name[kLineBufferBytes];
    if (plain_first_word(piece, length, name) == 0 || is_shell_word(name) ||
        system_.program_found(name, state_.directory, state_.directory_length)) {
      return;
    }
    ++warnings_;
    about_line(number, "warning: ");
    text(name);
    text(": no such program beside the launcher or in PATH\n");
  }
  // "<table path>: N lines, M faulty, W warnings".
  void summary(const TableReport& found) {
    char rest[128];
    std::snprintf(rest, sizeof rest, ": %llu %s, %llu faulty, %llu %s\n",
                  static_cast<unsigned long long>(found.lines), plural(found.lines, "line", "lines"),
                  static_cast<unsigned long long>(found.faulty),
                  static_cast<unsigned long long>(warnings_),
                  plural(warnings_, "warning", "warnings"));
    about_table(rest);
  }
  // Standard output could not take the report: said on standard error,
  // and the status is a failure's.
  int status(int wanted) {
    if (!lost_) return wanted;
    const char* where = to_error_ ? "standard error" : "standard output";
    char line[sizeof why_lost_ + 96];
    std::snprintf(line, sizeof line, "%s: cannot write to %s: %s\n", state_.name, where, why_lost_);
    system_.write_error(line, std::strlen(line));
    return kExitTableError;
  }

 private:
  System& system_;
  const State& state_;
  bool to_error_;
  std::uint64_t warnings_ = 0;
  bool lost_ = false;
  char why_lost_[160] = "";
};

// Reads the whole table and reports every faulty line and every warning,
// or that it cannot be opened or read or holds no line, then how many
// lines it holds, how many are faulty and how many warnings there are.
// Returns what a normal start would do with it.
TableOutcome report_whole_table(System& system, State& state, Report& report) {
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
  report.summary(found);
  return found.outcome;
}

TableOutcome report_whole_table(System& system, State& state, bool to_error) {
  Report report(system, state, to_error);
  return report_whole_table(system, state, report);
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

// --check: the report of the whole table; the status tells what a normal
// start would do.
int check_table(System& system, State& state) {
  Report report(system, state, false);
  TableOutcome outcome = report_whole_table(system, state, report);
  return report.status(outcome == TableOutcome::run ? kExitRan : kExitTableError);
}

// --list: every line a normal start picks from, numbered, the bytes as they
// stand without their line feed.
int list_lines(System& system, State& state) {
  Report report(system, state, false);
  if (!table_is_good(system, state)) {
    report_whole_table(system, state, report);
    return report.status(kExitTableError);
  }
  if (!rewind_table(state.reader, system)) {
    system.close_table();
    report_whole_table(system, state, report);
    return report.status(kExitTableError);
  }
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
  return report.status(kExitRan);
}

// Reads the chosen line again, closes the table and runs the line, for at
// most `time_limit` seconds (0: no limit). `report_on_error`: a table that
// changed meanwhile is reported on standard error (--run) instead of by
// the Japanese message. Returns the exit status; with `cut_short`, the
// line's own, and *cut_short tells whether its time ran out.
int run_chosen_line(Services& io, System& system, State& state, bool report_on_error,
                    unsigned time_limit = 0, bool* cut_short = nullptr) {
  TableOutcome outcome =
      fetch_piece(state.reader, system, state.chosen, state.line_buffer, state.line_length);
  system.close_table();
  if (outcome != TableOutcome::run) {
    // The table changed or went away between the two passes.
    if (report_on_error) {
      report_whole_table(system, state, true);
      return kExitTableError;
    }
    return report_table_error(io, system, state,
                              {outcome, state.chosen, "the table changed while it was read"});
  }
  while (state.line_length > 0 && state.line_buffer[state.line_length - 1] == '\n') {
    state.line_buffer[--state.line_length] = '\0';
  }
  CommandEnd end = system.run_command(state.line_buffer, state.directory, state.directory_length,
                                      time_limit);
  if (end.signal != 0) {
    system.end_by_signal(end.signal);
    return 128 + end.signal;
  }
  if (!end.started) return kExitNotStarted;
  if (cut_short == nullptr) return kExitRan;
  *cut_short = end.cut_short;
  return end.status;
}

// The first pass of a start, then the draw: `previous` is the line run
// just before in a cycle (0 for none), which is not drawn again when the
// table holds another. True with state.chosen set; false after a table
// error, shown as a start shows it, with `status` its exit status.
bool pick_line(Services& io, System& system, State& state, std::uint64_t previous,
               int& status) {
  if (!open_table(system, state)) {
    status = report_table_error(io, system, state, {TableOutcome::missing, 0, system.problem()});
    return false;
  }
  LineFault fault = LineFault::none;
  TableOutcome outcome =
      count_and_check(state.reader, system, state.line_buffer, state.line_count, &fault);
  if (outcome != TableOutcome::run) {
    const char* why = nullptr;
    if (outcome == TableOutcome::faulty_line) why = fault_reason(fault);
    if (outcome == TableOutcome::missing) why = system.problem();  // a read failed
    system.close_table();
    status = report_table_error(io, system, state, {outcome, state.line_count, why});
    return false;
  }
  if (previous == 0) {
    TimeRecord now;
    io.read_clock(now);
    io.random_seed(static_cast<unsigned>(now.minute + now.second));
  }
  if (previous == 0 || previous > state.line_count || state.line_count < 2) {
    state.chosen = io.random_below(state.line_count) + 1;
  } else {
    // One of the other lines, each as likely.
    state.chosen = io.random_below(state.line_count - 1) + 1;
    if (state.chosen >= previous) ++state.chosen;
  }
  return true;
}

// A normal start: the first pass stops at the first faulty line, which the
// Japanese message names; a good table has a line drawn at random and run.
int start(Services& io, System& system, State& state) {
  int status = 0;
  if (!pick_line(io, system, state, 0, status)) return status;
  return run_chosen_line(io, system, state, false);
}

// --cycle: a start whose line is ended after `seconds`, and then another
// line is drawn and run, the table read anew each time. A line that ends
// by itself (a key) ends the cycle with its status, so that a line that
// fails at once cannot make it spin.
int cycle(Services& io, System& system, State& state, unsigned seconds) {
  for (std::uint64_t previous = 0;;) {
    int status = 0;
    if (!pick_line(io, system, state, previous, status)) return status;
    bool cut_short = false;
    status = run_chosen_line(io, system, state, false, seconds, &cut_short);
    if (!cut_short) return status;
    previous = state.chosen;
  }
}

// --run N: the same run as a start's, of line N.
int run_numbered_line(Services& io, System& system, State& state, std::uint64_t line) {
  if (!table_is_good(system, state)) {
    report_whole_table(system, state, true);
    return kExitTableError;
  }
  if (line == 0 || line > state.line_count) {
    system.close_table();
    Report report(system, state, true);
    char rest[128];
    std::snprintf(rest, sizeof rest, ": has no line %llu (it holds %llu %s)\n",
                  static_cast<unsigned long long>(line),
                  static_cast<unsigned long long>(state.line_count),
                  plural(state.line_count, "line", "lines"));
    report.about_table(rest);
    return kExitTableError;
  }
  state.chosen = line;
  return run_chosen_line(io, system, state, true);
}

}  // namespace

bool program_directory(State& state, System& system) {
  std::size_t length = system.own_path(state.directory, kOwnPathBytes);
  const char* problem = nullptr;
  if (length == 0 || length >= kOwnPathBytes) {
    problem = system.problem();
    length = 0;
  }
  std::size_t prefix = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (state.directory[i] == '/') prefix = i + 1;
  }
  if (prefix == 0) {
    if (problem == nullptr) problem = "its own path names no directory";
    char line[sizeof state.directory + 256];
    std::snprintf(line, sizeof line, "%s: cannot find its own directory: %s\n", state.name,
                  problem);
    system.write_error(line, std::strlen(line));
    state.directory[0] = '\0';
    state.directory_length = 0;
    state.table_path[0] = '\0';
    return false;
  }
  state.directory[prefix] = '\0';
  state.directory_length = prefix;
  std::memcpy(state.table_path, state.directory, prefix);
  std::memcpy(state.table_path + prefix, kTableName, sizeof kTableName);
  return true;
}

namespace {

// Shows the message for `error`, the key prompt and the empty line after it.
void show_japanese_message(Services& io, const State& state, const TableError& error) {
  // The path is in the file system's encoding; only the words around it
  // are Shift-JIS.
  io.print_file_name(state.table_path);
  switch (error.outcome) {
    case TableOutcome::faulty_line:
      print_faulty_line(io, error.line);
      break;
    case TableOutcome::no_data:
      io.print("%s", kNoDataMessage + 2);
      break;
    default:
      io.print("%s", kMissingMessage + 2);
      break;
  }
  io.put_line(kPressAnyKey);
}

void show_english_message(Services& io, const State& state, const TableError& error) {
  switch (error.outcome) {
    case TableOutcome::faulty_line: {
      char number[24];
      std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(error.line));
      io.print("There is an error in line %s of ", number);
      io.print_file_name(state.table_path);
      break;
    }
    case TableOutcome::no_data:
      io.print("There is no data in ");
      io.print_file_name(state.table_path);
      break;
    default:
      io.print_file_name(state.table_path);
      io.print(" does not exist");
      break;
  }
  io.print("...\n");
  io.put_line(kPressAnyKeyInEnglish);
}

}  // namespace

int report_table_error(Services& io, System& system, const State& state,
                       const TableError& error) {
  clear_screen(io);
  if (io.glyphs() != Glyphs::katakana) {
    show_english_message(io, state, error);
  } else {
    show_japanese_message(io, state, error);
  }
  io.read_key();
  tell_table_error(system, state, error);
  return kExitTableError;
}

bool parse_cycle_seconds(const char* text, unsigned& seconds) {
  std::uint64_t value = 0;
  if (!parse_line_number(text, value) || value > kMostCycleSeconds) return false;
  seconds = static_cast<unsigned>(value);
  return true;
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

int run(Services& io, System& system, State& state, const Options& options) {
  state.name = options.name;
  state.own_table = false;
  if (!program_directory(state, system)) return kExitTableError;
  if (options.table != nullptr) {
    std::size_t length = std::strlen(options.table);
    if (length == 0 || length >= sizeof state.table_path) {
      char line[128];
      std::snprintf(line, sizeof line, "%s: the table's name is %s\n", state.name,
                    length == 0 ? "empty" : "too long");
      system.write_error(line, std::strlen(line));
      return kExitTableError;
    }
    std::memcpy(state.table_path, options.table, length + 1);
    state.own_table = true;
  }
  switch (options.request) {
    case Request::check:
      return check_table(system, state);
    case Request::list:
      return list_lines(system, state);
    case Request::run_line:
      return run_numbered_line(io, system, state, options.line);
    case Request::start:
      break;
  }
  return options.cycle > 0 ? cycle(io, system, state, options.cycle) : start(io, system, state);
}

}  // namespace kv::launcher
