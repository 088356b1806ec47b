#include "launcher/launcher.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "toolkit/console/escape.h"
#include "toolkit/text/quote.h"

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
// "%sは他のユーザーが書き換えられるため実行しません．．．\n"
constexpr char kOthersCanChangeMessage[] =
    "%s\x82\xcd\x91\xbc\x82\xcc\x83\x86\x81\x5b\x83\x55\x81\x5b\x82\xaa\x8f\x91\x82\xab"
    "\x8a\xb7\x82\xa6\x82\xe7\x82\xea\x82\xe9\x82\xbd\x82\xdf\x8e\xc0\x8d\x73\x82\xb5\x82\xdc"
    "\x82\xb9\x82\xf1\x81\x44\x81\x44\x81\x44\n";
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

// The table's path as the English texts show it: as it stands, or as
// $'...' when it holds bytes that would act on the terminal.
struct ShownPath {
  char text[quoted_capacity(kTablePathBytes)];
  explicit ShownPath(const char* path) {
    quote_text(path, std::strlen(path), Quoting::terminal, text, sizeof text);
  }
};

// A command of the launcher's on the table it read, `action` its last
// words (" --check"), as a shell takes it: each word quoted when it must
// be, and the whole between quotes when none is.
void suggested_command(const State& state, const char* action, char* out, std::size_t capacity) {
  char name[quoted_capacity(kLineBufferBytes)];
  char path[quoted_capacity(kTablePathBytes)];
  std::size_t name_length = std::strlen(state.name);
  std::size_t quoted_name = quote_text(state.name, name_length, Quoting::shell, name, sizeof name);
  bool plain = quoted_name == name_length;
  path[0] = '\0';
  if (state.own_table) {
    std::size_t path_length = std::strlen(state.table_path);
    plain &= quote_text(state.table_path, path_length, Quoting::shell, path, sizeof path) ==
             path_length;
  }
  const char* mark = plain ? "'" : "";
  std::snprintf(out, capacity, "%s%s%s%s%s%s", mark, name, state.own_table ? " --table=" : "",
                path, action, mark);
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
  if (error.others_can_change) {
    before = "";
    after = " is not run, as others can change it";
  }
  ShownPath path(state.table_path);
  char command[quoted_capacity(kLineBufferBytes) + quoted_capacity(kTablePathBytes) + 32];
  suggested_command(state, " --check", command, sizeof command);
  char line[sizeof path.text + sizeof command + 1024];
  std::snprintf(line, sizeof line, "%s: %s%s%s%s%s; run %s\n", state.name, before, path.text,
                after, error.why != nullptr ? ": " : "", error.why != nullptr ? error.why : "",
                command);
  system.write_error(line, std::strlen(line));
}

// Opens the table and starts its reading at the first byte; false when
// it cannot be opened, `why` then saying why.
bool open_table(System& system, State& state, const char*& why) {
  start_reading(state.reader);
  if (state.table_unseen != nullptr) {
    why = state.table_unseen;
    return false;
  }
  if (system.open_table(state.table_path)) return true;
  why = system.problem();
  return false;
}

bool open_table(System& system, State& state) {
  const char* why = nullptr;
  return open_table(system, state, why);
}

// What the check found of each first word so far, so that a table of many
// lines looks each distinct word up once: the words go into fixed room, and
// once that is full a new word is looked up each time it comes.
class WordVerdicts {
 public:
  // The verdict for `name` (`length` bytes): nullptr when not known yet.
  const bool* find(const char* name, std::size_t length) const {
    for (std::size_t slot = hash(name, length) % kSlots;; slot = (slot + 1) % kSlots) {
      const Slot& entry = slots_[slot];
      if (entry.length == 0) return nullptr;
      if (entry.length == length && std::memcmp(words_ + entry.at, name, length) == 0) {
        return &entry.known;
      }
    }
  }
  void remember(const char* name, std::size_t length, bool known) {
    if (count_ + 1 >= kSlots || used_ + length > sizeof words_) return;
    std::size_t slot = hash(name, length) % kSlots;
    while (slots_[slot].length != 0) slot = (slot + 1) % kSlots;
    std::memcpy(words_ + used_, name, length);
    slots_[slot] = {used_, length, known};
    used_ += length;
    ++count_;
  }

 private:
  static constexpr std::size_t kSlots = 1024;  // never all used: a search always ends
  struct Slot {
    std::size_t at;
    std::size_t length;  // 0: free
    bool known;          // the shell runs it or finds the program
  };
  static std::size_t hash(const char* name, std::size_t length) {
    std::size_t h = 14695981039346656037u;  // FNV-1a
    for (std::size_t i = 0; i < length; ++i) {
      h = (h ^ static_cast<unsigned char>(name[i])) * 1099511628211u;
    }
    return h;
  }
  Slot slots_[kSlots] = {};
  char words_[32 * 1024];
  std::size_t used_ = 0;
  std::size_t count_ = 0;
};

// The lines of a report, on standard output or standard error, with the
// warnings of a whole check: a first word that names no program the shell
// would find, a line that runs nothing, and a byte order mark at the
// table's start. The table's path is shown with the bytes that would act
// on a terminal escaped.
class Report final : public LineSink {
 public:
  Report(System& system, const State& state, bool to_error)
      : system_(system), state_(state), to_error_(to_error), path_(state.table_path) {}

  ~Report() override { flush(); }
  // Gathered, so that the report goes out in a few writes, not one per piece.
  void text(const char* bytes, std::size_t count) {
    if (count > sizeof pending_ - pending_length_) flush();
    if (count > sizeof pending_) {
      send(bytes, count);
      return;
    }
    std::memcpy(pending_ + pending_length_, bytes, count);
    pending_length_ += count;
  }
  void flush() {
    if (pending_length_ > 0) send(pending_, pending_length_);
    pending_length_ = 0;
  }
  void send(const char* bytes, std::size_t count) {
    bool written = to_error_ ? system_.write_error(bytes, count)
                             : system_.write_output(bytes, count);
    if (!written && !lost_) {
      lost_ = true;
      std::snprintf(why_lost_, sizeof why_lost_, "%s", system_.problem());
    }
  }
  void text(const char* bytes) { text(bytes, std::strlen(bytes)); }
  // The table is one others can change, `why` saying how: a fault of its
  // own, whatever its lines.
  void others_can_change(const char* why) {
    refused_ = true;
    about_table(": others can change it, so a start does not run it: ");
    text(why);
    text("\n");
  }
  bool refused() const { return refused_; }
  // "<table path>" followed by `rest`.
  void about_table(const char* rest) {
    text(path_.text);
    text(rest);
  }
  // "<table path>:<line>: " followed by `rest`.
  void about_line(std::uint64_t line, const char* rest) {
    char head[32];
    std::snprintf(head, sizeof head, ":%llu: ", static_cast<unsigned long long>(line));
    text(path_.text);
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
    if (LineContent content = line_content(piece, length); content != LineContent::command) {
      ++warnings_;
      ++idle_lines_;
      about_line(number, content == LineContent::comment
                             ? "warning: only a comment, so the line runs nothing; a cycle "
                               "never picks it\n"
                             : "warning: only blanks and tabs, so the line runs nothing; a cycle "
                               "never picks it\n");
      return;
    }
    char name[kLineBufferBytes];
    std::size_t name_length = plain_first_word(piece, length, name);
    if (name_length == 0) return;
    const bool* verdict = verdicts_.find(name, name_length);
    bool known = verdict != nullptr
                     ? *verdict
                     : is_shell_word(name) ||
                           system_.program_found(name, state_.directory, state_.directory_length);
    if (verdict == nullptr) verdicts_.remember(name, name_length, known);
    if (known) return;
    ++warnings_;
    about_line(number, "warning: ");
    text(name);
    text(": no such program beside the launcher or in PATH\n");
  }
  // "<table path>: N lines, M faulty, W warnings; " and what a start does.
  void summary(const TableReport& found) {
    char rest[128];
    std::snprintf(rest, sizeof rest, ": %llu %s, %llu faulty, %llu %s; ",
                  static_cast<unsigned long long>(found.lines), plural(found.lines, "line", "lines"),
                  static_cast<unsigned long long>(found.faulty),
                  static_cast<unsigned long long>(warnings_),
                  plural(warnings_, "warning", "warnings"));
    about_table(rest);
    start_verdict(found);
  }
  // What a normal start would do with the table, in words, ending the
  // report's last line: the status says the same to a script. A table
  // whose lines all run nothing is one a cycle refuses.
  void start_verdict(const TableReport& found) {
    const auto lines = static_cast<unsigned long long>(found.lines);
    const auto idle = static_cast<unsigned long long>(idle_lines_);
    char words[96];
    if (refused_) {
      text("a start shows the message that others can change the table\n");
      return;
    }
    switch (found.outcome) {
      case TableOutcome::run:
        if (lines == 1) {
          text("a start runs its one line");
          if (idle == 1) text(", which runs nothing");
        } else {
          std::snprintf(words, sizeof words, "a start runs one of its %llu lines", lines);
          text(words);
          if (idle == lines) {
            text(", all of which run nothing");
          } else if (idle > 0) {
            std::snprintf(words, sizeof words, ", %llu of which %s", idle,
                          idle == 1 ? "runs nothing" : "run nothing");
            text(words);
          }
        }
        if (idle == lines) text("; a cycle shows the message that the table holds no data");
        break;
      case TableOutcome::faulty_line:
        std::snprintf(words, sizeof words, "a start shows the message that line %llu is faulty",
                      static_cast<unsigned long long>(found.first_faulty));
        text(words);
        break;
      case TableOutcome::no_data:
        text("a start shows the message that the table holds no data");
        break;
      case TableOutcome::missing:
        text("a start shows the message that the table does not exist");
        break;
    }
    text("\n");
  }
  // Standard output could not take the report: said on standard error,
  // and the status is a failure's.
  int status(int wanted) {
    flush();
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
  ShownPath path_;
  WordVerdicts verdicts_;
  std::uint64_t warnings_ = 0;
  std::uint64_t idle_lines_ = 0;  // lines that run nothing
  bool refused_ = false;          // others can change the table
  bool lost_ = false;
  char why_lost_[160] = "";
  char pending_[4096];
  std::size_t pending_length_ = 0;
};

// Reads the whole table and reports every faulty line and every warning,
// or that it cannot be opened or read or holds no line, then how many
// lines it holds, how many are faulty and how many warnings there are.
// True when a normal start would run a line of it.
bool report_whole_table(System& system, State& state, Report& report) {
  const char* why = nullptr;
  if (!open_table(system, state, why)) {
    report.about_table(": cannot be opened: ");
    report.text(why);
    report.text("; ");
    report.start_verdict(TableReport{});  // its outcome: missing
    return false;
  }
  if (const char* doubt = system.others_can_change(state.table_path); doubt != nullptr) {
    report.others_can_change(doubt);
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
  return found.outcome == TableOutcome::run && !report.refused();
}

bool report_whole_table(System& system, State& state, bool to_error) {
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
  bool runs = report_whole_table(system, state, report);
  return report.status(runs ? kExitRan : kExitTableError);
}

// --list: every line a normal start picks from, numbered, the bytes as they
// stand without their line feed; on a terminal the bytes that would act on
// it are shown as escapes.
int list_lines(System& system, State& state) {
  Report report(system, state, false);
  bool escaped = system.output_is_terminal();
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
    if (escaped) {
      char shown[quoted_capacity(kLineBufferBytes)];
      report.text(shown, quote_text(state.line_buffer, static_cast<std::size_t>(length),
                                    Quoting::escapes, shown, sizeof shown));
    } else {
      report.text(state.line_buffer, static_cast<std::size_t>(length));
    }
    report.text("\n");
  }
  system.close_table();
  return report.status(kExitRan);
}

// Once the terminal is handed back at a cycle's end: each line that
// failed, with its last status and how often, and the command that runs
// it alone to show why.
void tell_failures(System& system, const State& state) {
  const ShownPath path(state.table_path);
  for (int i = 0; i < state.failure_count; ++i) {
    const Failure& failure = state.failures[i];
    char times[48] = "";
    if (failure.times > 1) {
      std::snprintf(times, sizeof times, " (%llu times)",
                    static_cast<unsigned long long>(failure.times));
    }
    char action[32];
    std::snprintf(action, sizeof action, " --run %llu",
                  static_cast<unsigned long long>(failure.line));
    char command[quoted_capacity(kLineBufferBytes) + quoted_capacity(kTablePathBytes) + 64];
    suggested_command(state, action, command, sizeof command);
    char line[sizeof command + sizeof path.text + 256];
    std::snprintf(line, sizeof line, "%s: line %llu of %s failed with status %d%s; run %s\n",
                  state.name, static_cast<unsigned long long>(failure.line),
                  path.text, failure.status, times, command);
    system.write_error(line, std::strlen(line));
  }
  if (state.failures_untold > 0) {
    char line[160];
    std::snprintf(line, sizeof line, "%s: and %llu failed %s of other lines\n", state.name,
                  static_cast<unsigned long long>(state.failures_untold),
                  plural(state.failures_untold, "turn", "turns"));
    system.write_error(line, std::strlen(line));
  }
}

// Notes that the chosen line failed with `status`.
void note_failure(State& state, int status) {
  for (int i = 0; i < state.failure_count; ++i) {
    Failure& failure = state.failures[i];
    if (failure.line == state.chosen) {
      failure.status = status;
      ++failure.times;
      return;
    }
  }
  if (state.failure_count == kMostFailuresTold) {
    ++state.failures_untold;
    return;
  }
  state.failures[state.failure_count++] = {state.chosen, status, 1};
}

// Reads the chosen line again and closes the table; false when the table
// changed meanwhile, shown as a start shows it, `status` then its exit status.
bool fetch_chosen_line(Services& io, System& system, State& state, int& status) {
  TableOutcome outcome =
      fetch_piece(state.reader, system, state.chosen, state.line_buffer, state.line_length);
  system.close_table();
  if (outcome == TableOutcome::run) return true;
  status = report_table_error(io, system, state,
                              {outcome, state.chosen, "the table changed while it was read"});
  return false;
}

// Runs the fetched line, for at most `time_limit` seconds (0: no limit),
// filling `end`. False when a signal was passed on, which ends the
// launcher (a cycle's hold handed back first); `status` is then the exit status.
bool run_chosen_line(System& system, State& state, unsigned time_limit, CommandEnd& end,
                     int& status) {
  while (state.line_length > 0 && state.line_buffer[state.line_length - 1] == '\n') {
    state.line_buffer[--state.line_length] = '\0';
  }
  end = system.run_command(state.line_buffer, state.directory, state.directory_length,
                           time_limit);
  if (end.signal != 0) {
    // A hang-up leaves the screen alone: there may be none any more.
    system.hand_back_terminal(end.signal != SIGHUP);
    if (end.signal != SIGHUP) tell_failures(system, state);
    system.end_by_signal(end.signal);
    status = 128 + end.signal;
    return false;
  }
  return true;
}

// Counts the lines that run a command, and tells whether line `previous`
// is one of them.
class CommandLines final : public LineSink {
 public:
  explicit CommandLines(std::uint64_t previous) : previous_(previous) {}
  void line(std::uint64_t number, const char* piece, std::size_t length,
            LineFault fault) override {
    if (fault != LineFault::none || line_content(piece, length) != LineContent::command) return;
    ++count;
    if (number == previous_) previous_counted = true;
    if (first == 0) first = number;
    if (next == 0 && number > previous_) next = number;
  }
  std::uint64_t count = 0;
  bool previous_counted = false;
  std::uint64_t first = 0;  // the first line that runs a command
  std::uint64_t next = 0;   // the first such after `previous`

 private:
  std::uint64_t previous_;
};

// The draw of a cycle in a table some of whose lines run nothing: one of
// the lines that run a command, other than `previous` when there is
// another, each as likely; the table is read again to find its number.
// With no such line the table is reported as holding no data.
bool draw_command_line(Services& io, System& system, State& state, const CommandLines& commands,
                       std::uint64_t previous, int& status) {
  if (commands.count == 0) {
    system.close_table();
    status = report_table_error(
        io, system, state,
        {TableOutcome::no_data, 0, "every line is a comment or blank, so a cycle runs nothing"});
    return false;
  }
  bool skip = commands.previous_counted && commands.count >= 2;
  std::uint64_t index = io.random_below(commands.count - (skip ? 1 : 0));
  TableOutcome found = find_command_line(state.reader, system, index, skip ? previous : 0,
                                         state.line_buffer, state.chosen);
  system.close_table();
  // A line it finds holds no NUL byte: its length is the string's.
  state.line_length = static_cast<int>(std::strlen(state.line_buffer));
  if (found == TableOutcome::run) return true;
  status = report_table_error(io, system, state,
                              {found, state.chosen, "the table changed while it was read"});
  return false;
}

// How a line is drawn: for a start, any line at random; for a turn of a
// cycle, a line that runs a command, other than the one before when the
// table holds another; after a line of a cycle failed, the next line that
// runs a command in table order, so that a run of failures tries each once.
enum class Draw { start, turn, after_failure };

// The first pass of a start, then the draw and the drawn line fetched:
// `previous` is the line run just before in a cycle (0 for none). True
// with state.chosen and the line set; false after a table error, shown as
// a start shows it, with `status` its exit status.
bool pick_line(Services& io, System& system, State& state, std::uint64_t previous, Draw draw,
               int& status) {
  const char* why = nullptr;
  if (!open_table(system, state, why)) {
    status = report_table_error(io, system, state, {TableOutcome::missing, 0, why});
    return false;
  }
  if (const char* doubt = system.others_can_change(state.table_path); doubt != nullptr) {
    system.close_table();
    status = report_table_error(io, system, state, {TableOutcome::missing, 0, doubt, true});
    return false;
  }
  LineFault fault = LineFault::none;
  CommandLines commands(previous);
  TableOutcome outcome = count_and_check(state.reader, system, state.line_buffer,
                                         state.line_count, &fault,
                                         draw != Draw::start ? &commands : nullptr);
  if (outcome != TableOutcome::run) {
    why = nullptr;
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
  bool idle_lines = draw != Draw::start && commands.count < state.line_count;
  state.command_count = commands.count;
  if (idle_lines && (draw == Draw::turn || commands.count == 0)) {
    return draw_command_line(io, system, state, commands, previous, status);
  }
  if (draw == Draw::after_failure) {
    state.chosen = commands.next != 0 ? commands.next : commands.first;
  } else if (previous == 0 || previous > state.line_count || state.line_count < 2) {
    state.chosen = io.random_below(state.line_count) + 1;
  } else {
    // One of the other lines, each as likely.
    state.chosen = io.random_below(state.line_count - 1) + 1;
    if (state.chosen >= previous) ++state.chosen;
  }
  return fetch_chosen_line(io, system, state, status);
}

// A normal start: the first pass stops at the first faulty line, which the
// Japanese message names; a good table has a line drawn at random and run.
// Whatever became of the line, the status is 0 once it was handed over.
int start(Services& io, System& system, State& state) {
  int status = 0;
  if (!pick_line(io, system, state, 0, Draw::start, status)) return status;
  CommandEnd end;
  if (!run_chosen_line(system, state, 0, end, status)) return status;
  return end.started ? kExitRan : kExitNotStarted;
}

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
int cycle(Services& io, System& system, State& state, unsigned seconds) {
  system.hold_terminal();
  int status = 0;
  std::uint64_t failed_in_row = 0;
  for (std::uint64_t previous = 0;; previous = state.chosen) {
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
    note_failure(state, status);
    if (++failed_in_row >= state.command_count) break;
  }
  system.hand_back_terminal(true);  // nothing when a message or a signal handed it back
  tell_failures(system, state);
  return status;
}

// --run N: the same run as a start's, of line N.
int run_numbered_line(System& system, State& state, std::uint64_t line) {
  bool good = table_is_good(system, state);
  if (good && system.others_can_change(state.table_path) != nullptr) {
    system.close_table();
    good = false;
  }
  if (!good) {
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
  TableOutcome outcome =
      fetch_piece(state.reader, system, state.chosen, state.line_buffer, state.line_length);
  system.close_table();
  if (outcome != TableOutcome::run) {  // the table changed between the two passes
    report_whole_table(system, state, true);
    return kExitTableError;
  }
  int status = 0;
  CommandEnd end;
  if (!run_chosen_line(system, state, 0, end, status)) return status;
  return end.started ? end.status : kExitNotStarted;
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
  switch (error.others_can_change ? TableOutcome::run : error.outcome) {
    case TableOutcome::run:  // the table is good but not run
      io.print("%s", kOthersCanChangeMessage + 2);
      break;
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
  ShownPath path(state.table_path);  // as the English texts show it
  switch (error.others_can_change ? TableOutcome::run : error.outcome) {
    case TableOutcome::run:  // the table is good but not run
      io.print_file_name(path.text);
      io.print(" can be changed by other users, so it is not run");
      break;
    case TableOutcome::faulty_line: {
      char number[24];
      std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(error.line));
      io.print("There is an error in line %s of ", number);
      io.print_file_name(path.text);
      break;
    }
    case TableOutcome::no_data:
      io.print("There is no data in ");
      io.print_file_name(path.text);
      break;
    default:
      io.print_file_name(path.text);
      io.print(" does not exist");
      break;
  }
  io.print("...\n");
  io.put_line(kPressAnyKeyInEnglish);
}

}  // namespace

int report_table_error(Services& io, System& system, const State& state,
                       const TableError& error) {
  system.hand_back_terminal(false);  // a cycle's hold: the message clears the screen itself
  if (system.terminal_takes_escapes()) clear_screen(io);  // else plain lines, where they fall
  // Japanese where the terminal shows it; English too, under it, unless
  // the user's language is Japanese, so that every user can read it.
  bool japanese_shown = io.glyphs() == Glyphs::katakana;
  if (japanese_shown) show_japanese_message(io, state, error);
  if (!japanese_shown || !io.japanese_messages()) show_english_message(io, state, error);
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

// What a path of the user's table too long to look at shows of its base,
// and why it cannot be looked at, in the words the system gives that fault.
constexpr std::size_t kShownHeadBytes = 64;
constexpr char kPathTooLong[] = "File name too long";

bool config_table(State& state, System& system) {
  char path[kTablePathBytes];
  const char* base = system.variable("XDG_CONFIG_HOME");
  const char* under = "";
  if (base == nullptr || base[0] != '/') {
    // Unset, empty or not absolute: ~/.config.
    base = system.variable("HOME");
    if (base == nullptr || base[0] != '/') base = system.password_home();
    if (base == nullptr || base[0] != '/') return false;
    under = "/.config";
  }
  int length = std::snprintf(path, sizeof path, "%s%s/%s/%s", base, under, kConfigDirectory,
                             kTableName);
  if (length < 0) return false;
  if (static_cast<std::size_t>(length) >= sizeof path) {
    // Longer than any path the system looks at: shown as the first bytes
    // of its base (cut between characters), "..." and what follows the base.
    std::size_t head = std::min(kShownHeadBytes, std::strlen(base));
    while (head > 0 && (static_cast<unsigned char>(base[head]) & 0xc0) == 0x80) --head;
    std::snprintf(state.table_path, sizeof state.table_path, "%.*s...%s/%s/%s",
                  static_cast<int>(head), base, under, kConfigDirectory, kTableName);
    state.table_unseen = kPathTooLong;
    return true;
  }
  if (!system.path_taken(path)) return false;
  std::memcpy(state.table_path, path, static_cast<std::size_t>(length) + 1);
  return true;
}

int run(Services& io, System& system, State& state, const Options& options) {
  state.name = options.name;
  state.own_table = false;
  state.table_unseen = nullptr;
  state.failure_count = 0;
  state.failures_untold = 0;
  if (!program_directory(state, system)) return kExitTableError;
  if (options.table == nullptr) config_table(state, system);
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
      return run_numbered_line(system, state, options.line);
    case Request::start:
      break;
  }
  return options.cycle > 0 ? cycle(io, system, state, options.cycle) : start(io, system, state);
}

}  // namespace kv::launcher
