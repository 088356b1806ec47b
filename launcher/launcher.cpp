#include "launcher/launcher.h"

#include <climits>
#include <cstring>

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

constexpr char kClearScreen[] = "\x1b[2J";

// The faulty-line message. A number too large for "%d" (a table of more
// than 2147483647 pieces) is written out here, giving the same bytes.
void print_faulty_line(Services& io, const char* path, std::uint64_t line) {
  if (line <= static_cast<std::uint64_t>(INT_MAX)) {
    io.print(kFaultyLineMessage, path, static_cast<int>(line));
    return;
  }
  const char* mark = std::strstr(kFaultyLineMessage, "%d");
  char head[sizeof kFaultyLineMessage];
  std::size_t head_length = static_cast<std::size_t>(mark - kFaultyLineMessage);
  std::memcpy(head, kFaultyLineMessage, head_length);
  head[head_length] = '\0';
  char digits[24];
  char* d = digits + sizeof digits;
  *--d = '\0';
  do {
    *--d = static_cast<char>('0' + line % 10);
    line /= 10;
  } while (line != 0);
  io.print(head, path);
  io.put_text(d);
  io.print("%s", mark + 2);
}

}  // namespace

void program_directory(State& state, System& system) {
  std::size_t length = system.own_path(state.table_path, kOwnPathBytes);
  if (length >= kOwnPathBytes) length = 0;
  std::size_t prefix = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (state.table_path[i] == '/') prefix = i + 1;
  }
  std::memcpy(state.table_path + prefix, kTableName, sizeof kTableName);
  state.directory_length = prefix;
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
  io.put_text(kClearScreen);
  switch (outcome) {
    case TableOutcome::faulty_line:
      print_faulty_line(io, state.table_path, line);
      break;
    case TableOutcome::no_data:
      io.print(kNoDataMessage, state.table_path);
      break;
    default:
      io.print(kMissingMessage, state.table_path);
      break;
  }
  io.put_line(kPressAnyKey);
  io.read_key();
  return kExitTableError;
}

int run(Services& io, System& system, State& state) {
  program_directory(state, system);
  if (!system.open_table(state.table_path)) {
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
  outcome = fetch_piece(state.reader, system, state.chosen, state.line_buffer, state.line_length);
  system.close_table();
  if (outcome != TableOutcome::run) {
    // The table changed or went away between the two passes.
    return report_table_error(io, state, outcome, state.chosen);
  }

  while (state.line_length > 0 && state.line_buffer[state.line_length - 1] == '\n') {
    state.line_buffer[--state.line_length] = '\0';
  }
  if (!system.run_command(state.line_buffer, state.table_path, state.directory_length)) {
    return kExitNotStarted;
  }
  return kExitRan;
}

}  // namespace kv::launcher
