#include "launcher/choice.h"

#include <cstring>

#include "launcher/messages.h"

namespace kv::launcher {
namespace {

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
bool draw_command_line(Services& io, const System& system, State& state,
                       const CommandLines& commands, std::uint64_t previous, int& status) {
  if (commands.count == 0) {
    system.table.close_table();
    status = report_table_error(
        io, system, state.name, state.place,
        {TableOutcome::no_data, 0, "every line is a comment or blank, so a cycle runs nothing"});
    return false;
  }
  bool skip = commands.previous_counted && commands.count >= 2;
  std::uint64_t index = io.random_below(commands.count - (skip ? 1 : 0));
  TableOutcome found =
      find_command_line(state.reading.reader, system.table, index, skip ? previous : 0,
                        state.reading.line_buffer, state.choice.chosen);
  system.table.close_table();
  // A line it finds holds no NUL byte: its length is the string's.
  state.reading.line_length = static_cast<int>(std::strlen(state.reading.line_buffer));
  if (found == TableOutcome::run) return true;
  status = report_table_error(io, system, state.name, state.place,
                              {found, state.choice.chosen, "the table changed while it was read"});
  return false;
}

// Reads the chosen line again and closes the table; false when the table
// changed meanwhile, shown as a start shows it, `status` then its exit status.
bool fetch_chosen_line(Services& io, const System& system, State& state, int& status) {
  TableOutcome outcome = fetch_piece(state.reading.reader, system.table, state.choice.chosen,
                                     state.reading.line_buffer, state.reading.line_length);
  system.table.close_table();
  if (outcome == TableOutcome::run) return true;
  status =
      report_table_error(io, system, state.name, state.place,
                         {outcome, state.choice.chosen, "the table changed while it was read"});
  return false;
}

}  // namespace

bool pick_line(Services& io, const System& system, State& state, std::uint64_t previous, Draw draw,
               int& status) {
  const char* why = nullptr;
  start_reading(state.reading.reader);
  if (!open_table(state.place, system.table, why)) {
    status =
        report_table_error(io, system, state.name, state.place, {TableOutcome::missing, 0, why});
    return false;
  }
  if (const char* doubt = table_doubt(state.place, system.table); doubt != nullptr) {
    system.table.close_table();
    status = report_table_error(io, system, state.name, state.place,
                                {TableOutcome::missing, 0, doubt, true});
    return false;
  }
  LineFault fault = LineFault::none;
  CommandLines commands(previous);
  TableOutcome outcome =
      count_and_check(state.reading.reader, system.table, state.reading.line_buffer,
                      state.reading.line_count, &fault, draw != Draw::start ? &commands : nullptr);
  if (outcome != TableOutcome::run) {
    why = nullptr;
    if (outcome == TableOutcome::faulty_line) why = fault_reason(fault);
    if (outcome == TableOutcome::missing) why = system.table.problem();  // a read failed
    system.table.close_table();
    status = report_table_error(io, system, state.name, state.place,
                                {outcome, state.reading.line_count, why});
    return false;
  }
  if (previous == 0) {
    TimeRecord now;
    io.read_clock(now);
    io.random_seed(static_cast<unsigned>(now.minute + now.second));
  }
  bool idle_lines = draw != Draw::start && commands.count < state.reading.line_count;
  state.choice.command_count = commands.count;
  if (idle_lines && (draw == Draw::turn || commands.count == 0)) {
    return draw_command_line(io, system, state, commands, previous, status);
  }
  if (draw == Draw::after_failure) {
    state.choice.chosen = commands.next != 0 ? commands.next : commands.first;
  } else if (previous == 0 || previous > state.reading.line_count || state.reading.line_count < 2) {
    state.choice.chosen = io.random_below(state.reading.line_count) + 1;
  } else {
    // One of the other lines, each as likely.
    state.choice.chosen = io.random_below(state.reading.line_count - 1) + 1;
    if (state.choice.chosen >= previous) ++state.choice.chosen;
  }
  return fetch_chosen_line(io, system, state, status);
}

}  // namespace kv::launcher
