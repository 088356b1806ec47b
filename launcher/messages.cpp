#include "launcher/messages.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "launcher/exit_status.h"
#include "launcher/wording.h"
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

// The English line after the Japanese message: what is wrong, the
// table's path, and the command that reports every fault of that table.
void tell_table_error(Streams& streams, const char* name, const TablePlace& place,
                      const TableError& error) {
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
  ShownPath path(place.table_path);
  char command[suggested_capacity(32)];
  suggested_command(name, place, " --check", command, sizeof command);
  char line[sizeof path.text + sizeof command + 1024];
  std::snprintf(line, sizeof line, "%s: %s%s%s%s%s; run %s\n", name, before, path.text,
                after, error.why != nullptr ? ": " : "", error.why != nullptr ? error.why : "",
                command);
  streams.write_error(line, std::strlen(line));
}

// Shows the message for `error`, the key prompt and the empty line after it.
void show_japanese_message(Services& io, const TablePlace& place, const TableError& error) {
  // The path is in the file system's encoding; only the words around it
  // are Shift-JIS.
  io.print_file_name(place.table_path);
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

void show_english_message(Services& io, const TablePlace& place, const TableError& error) {
  ShownPath path(place.table_path);  // as the English texts show it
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

int report_table_error(Services& io, const System& system, const char* name,
                       const TablePlace& place, const TableError& error) {
  // A cycle's hold ends cut off: the message clears the screen itself.
  system.hold.hand_back_terminal(HoldEnd::cut_off);
  if (system.hold.terminal_takes_escapes()) clear_screen(io);  // else plain lines, where they fall
  // Japanese where the terminal shows it; English too, under it, unless
  // the user's language is Japanese, so that every user can read it.
  bool japanese_shown = io.glyphs() == Glyphs::katakana;
  if (japanese_shown) show_japanese_message(io, place, error);
  if (!japanese_shown || !io.japanese_messages()) show_english_message(io, place, error);
  io.read_key();
  tell_table_error(system.streams, name, place, error);
  return kExitTableError;
}

}  // namespace kv::launcher
