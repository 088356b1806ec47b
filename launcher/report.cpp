#include "launcher/report.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "launcher/exit_status.h"
#include "launcher/wording.h"
#include "toolkit/text/quote.h"

namespace kv::launcher {
namespace {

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
std::size_t plain_first_word(const char* piece, std::size_t length,
                             char (&name)[kLineBufferBytes]) {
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

// The lines of a report, on standard output or standard error, with the
// warnings of a whole check: a first word that names no program the shell
// would find, a line that runs nothing, and a byte order mark at the
// table's start. The table's path is shown with the bytes that would act
// on a terminal escaped.
class Report final : public LineSink {
 public:
  Report(const System& system, const State& state, ReportStream stream)
      : system_(system), state_(state), stream_(stream), path_(state.place.table_path) {}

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
    bool written = stream_ == ReportStream::error ? system_.streams.write_error(bytes, count)
                                                  : system_.streams.write_output(bytes, count);
    if (!written && !lost_) {
      lost_ = true;
      std::snprintf(why_lost_, sizeof why_lost_, "%s", system_.streams.problem());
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
    // Each distinct word is looked up once, however many lines it starts.
    auto [verdict, fresh] = verdicts_.try_emplace(std::string(name, name_length), false);
    if (fresh) {
      verdict->second = is_shell_word(name) ||
                        system_.commands.program_found(name, state_.place.directory,
                                                       state_.place.directory_length);
    }
    if (verdict->second) return;
    ++warnings_;
    about_line(number, "warning: ");
    text(name);
    text(": no such program beside the launcher or in PATH\n");
  }
  // "<table path>: N lines, M faulty, W warnings; " and what a start does.
  void summary(const TableReport& found) {
    char rest[128];
    std::snprintf(
        rest, sizeof rest, ": %llu %s, %llu faulty, %llu %s; ",
        static_cast<unsigned long long>(found.lines), plural(found.lines, "line", "lines"),
        static_cast<unsigned long long>(found.faulty), static_cast<unsigned long long>(warnings_),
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
    const char* where = stream_ == ReportStream::error ? "standard error" : "standard output";
    char line[sizeof why_lost_ + 96];
    std::snprintf(line, sizeof line, "%s: cannot write to %s: %s\n", state_.name, where, why_lost_);
    system_.streams.write_error(line, std::strlen(line));
    return kExitTableError;
  }

 private:
  const System& system_;
  const State& state_;
  ReportStream stream_;
  ShownPath path_;
  std::unordered_map<std::string, bool>
      verdicts_;  // a first word: the shell runs it or finds the program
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
bool report_whole_table(const System& system, State& state, Report& report) {
  const char* why = nullptr;
  start_reading(state.reading.reader);
  if (!open_table(state.place, system.table, why)) {
    report.about_table(": cannot be opened: ");
    report.text(why);
    report.text("; ");
    report.start_verdict(TableReport{});  // its outcome: missing
    return false;
  }
  if (const char* doubt = table_doubt(state.place, system.table); doubt != nullptr) {
    report.others_can_change(doubt);
  }
  TableReport found =
      check_every_line(state.reading.reader, system.table, state.reading.line_buffer, &report);
  if (found.unreadable) {
    report.about_table(": cannot be read: ");
    report.text(system.table.problem());
    report.text("\n");
  } else if (found.lines == 0) {
    report.about_table(": holds no line\n");
  }
  system.table.close_table();
  report.summary(found);
  return found.outcome == TableOutcome::run && !report.refused();
}

}  // namespace

bool report_whole_table(const System& system, State& state, ReportStream stream) {
  Report report(system, state, stream);
  return report_whole_table(system, state, report);
}

bool table_is_good(const System& system, State& state) {
  const char* why = nullptr;
  start_reading(state.reading.reader);
  if (!open_table(state.place, system.table, why)) return false;
  TableReport found =
      check_every_line(state.reading.reader, system.table, state.reading.line_buffer, nullptr);
  state.reading.line_count = found.lines;
  if (found.outcome == TableOutcome::run) return true;
  system.table.close_table();
  return false;
}

int report_check(const System& system, State& state) {
  Report report(system, state, ReportStream::output);
  bool runs = report_whole_table(system, state, report);
  return report.status(runs ? kExitRan : kExitTableError);
}

int list_lines(const System& system, State& state) {
  Report report(system, state, ReportStream::output);
  bool escaped = system.streams.output_is_terminal();
  if (!table_is_good(system, state)) {
    report_whole_table(system, state, report);
    return report.status(kExitTableError);
  }
  if (!rewind_table(state.reading.reader, system.table)) {
    system.table.close_table();
    report_whole_table(system, state, report);
    return report.status(kExitTableError);
  }
  for (std::uint64_t number = 1;; ++number) {
    bool too_long = false;
    int length = read_line(state.reading.reader, system.table, state.reading.line_buffer, too_long);
    if (length <= 0) break;
    while (length > 0 && state.reading.line_buffer[length - 1] == '\n') --length;
    char head[32];
    std::snprintf(head, sizeof head, "%6llu  ", static_cast<unsigned long long>(number));
    report.text(head);
    if (escaped) {
      char shown[quoted_capacity(kLineBufferBytes)];
      report.text(shown, quote_text(state.reading.line_buffer, static_cast<std::size_t>(length),
                                    Quoting::escapes, shown, sizeof shown));
    } else {
      report.text(state.reading.line_buffer, static_cast<std::size_t>(length));
    }
    report.text("\n");
  }
  system.table.close_table();
  return report.status(kExitRan);
}

void report_no_such_line(const System& system, const State& state, std::uint64_t line) {
  Report report(system, state, ReportStream::error);
  char rest[128];
  std::snprintf(rest, sizeof rest, ": has no line %llu (it holds %llu %s)\n",
                static_cast<unsigned long long>(line),
                static_cast<unsigned long long>(state.reading.line_count),
                plural(state.reading.line_count, "line", "lines"));
  report.about_table(rest);
}

}  // namespace kv::launcher
