#include "duel/duel.h"

#include "toolkit/console/escape.h"

namespace kv::duel {
namespace {

constexpr int white = 7;
constexpr int left_home = 1;
constexpr int right_home = 80;
constexpr int left_far = 79;
constexpr int right_far = 2;

std::int16_t narrow(int value) { return static_cast<std::int16_t>(value); }

// One character at a cell, in the colour chosen just before.
void put_glyph(Services& io, int colour, int row, int column, char glyph) {
  set_colour(io, colour);
  move_cursor(io, row, column);
  io.print("%c", glyph);
}

void put_space(Services& io, int row, int column) {
  set_colour(io, white);
  move_cursor(io, row, column);
  io.put_text(" ");
}

// The loser's cell runs through every burst frame and ends blank.
void burst(Services& io, int row, int column) {
  for (int frame = 0; frame < burst_frames; ++frame) {
    put_glyph(io, burst_colours[frame], row, column, burst_glyphs[frame]);
  }
}

// A decided throw: the loser bursts and the winner's letter is drawn again.
void settle(Services& io, int row, int loser_column, int winner_column, const char* winner) {
  burst(io, row, loser_column);
  set_colour(io, white);
  move_cursor(io, row, winner_column);
  io.put_text(winner);
}

// Both letters flash through the burst colours and end in white.
void flash(Services& io, const DuelState& state) {
  for (int frame = 0; frame < burst_frames; ++frame) {
    set_colour(io, burst_colours[frame]);
    move_cursor(io, state.duel_row, state.left_col);
    io.print("%c", figure_glyphs[0][0]);
    move_cursor(io, state.duel_row, state.right_col);
    io.print("%c", figure_glyphs[1][0]);
  }
}

}  // namespace

Outcome decide(int h, int k) {
  // Rows: the left hand; columns: the right hand. Rock beats scissors,
  // scissors beats paper, paper beats rock.
  static constexpr Outcome table[3][3] = {
      {Outcome::draw, Outcome::left_loses, Outcome::right_loses},
      {Outcome::right_loses, Outcome::draw, Outcome::left_loses},
      {Outcome::left_loses, Outcome::right_loses, Outcome::draw}};
  return table[h - 1][k - 1];
}

int call_column(int left_col) {
  int column = left_col - 1;
  if (column < 1) column = 1;
  if (column > 77) column = 77;
  return column;
}

int wipe_screen(Services& io) {
  if (io.random_next() % 2 == 0) {
    for (int i = 0; i < 40; ++i) {
      for (int j = 0; j < 24; ++j) {
        put_space(io, j + 1, i + 1);
        put_space(io, 24 - j, 80 - i);
      }
    }
  } else {
    for (int i = 0; i < 12; ++i) {
      for (int j = 0; j < 80; ++j) {
        put_space(io, i + 1, j + 1);
        put_space(io, 24 - i, 80 - j);
      }
    }
  }
  return 0;
}

void new_pass(Services& io, DuelState& state) {
  state.duel_row = narrow(2 + 2 * (io.random_next() % 12));
  state.left_col = left_home;
  state.right_col = right_home;
}

int play_throw(Services& io, DuelState& state) {
  int h = io.random_next() % 3 + 1;
  int k = io.random_next() % 3 + 1;
  put_glyph(io, white, state.duel_row, state.left_col, figure_glyphs[0][h]);
  put_glyph(io, white, state.duel_row, state.right_col, figure_glyphs[1][k]);

  set_colour(io, white);
  int call_row = state.duel_row - 1;
  int call_col = call_column(state.left_col);
  move_cursor(io, call_row, call_col);
  io.put_text(call_text);
  io.wait_seconds(3);
  move_cursor(io, call_row, call_col);
  io.put_text(call_eraser);

  switch (decide(h, k)) {
    case Outcome::left_loses:
      settle(io, state.duel_row, state.left_col, state.right_col, "V");
      state.left_col = left_home;
      return 1;
    case Outcome::right_loses:
      settle(io, state.duel_row, state.right_col, state.left_col, "K");
      state.right_col = right_home;
      return 1;
    case Outcome::draw:
      break;
  }
  flash(io, state);
  return 0;
}

void play_meeting(Services& io, DuelState& state) {
  while (play_throw(io, state) == 0) {
  }
}

int duel_step(Services& io, DuelState& state) {
  set_colour(io, white);
  move_cursor(io, state.duel_row, state.left_col);
  io.put_text("  ");
  move_cursor(io, state.duel_row, state.right_col);
  io.put_text("  ");
  if (state.left_col == left_far || state.right_col == right_far) return 0;

  int a = io.random_next() % 2;
  int b = io.random_next() % 2;
  state.left_col = narrow(state.left_col + a);
  state.right_col = narrow(state.right_col - b);
  put_glyph(io, white, state.duel_row, state.left_col, figure_glyphs[0][0]);
  put_glyph(io, white, state.duel_row, state.right_col, figure_glyphs[1][0]);
  if (a == 1 && b == 1) io.wait_seconds(1);

  if (state.right_col - state.left_col >= 3) return 1;
  play_meeting(io, state);
  return 1;
}

int run(Services& io) {
  TimeRecord now;
  io.read_clock(now);
  io.random_seed(static_cast<unsigned>(now.second * now.minute));
  wipe_screen(io);
  DuelState state;
  for (;;) {
    new_pass(io, state);
    do {
      // The only place the keyboard is looked at: between steps.
      if (io.key_pressed()) {
        io.read_key();
        return 0;
      }
    } while (duel_step(io, state) != 0);
  }
}

}  // namespace kv::duel
