#include "duel/duel.h"

#include "toolkit/console/escape.h"
#include "toolkit/console/screens.h"
#include "toolkit/services/narrow.h"

namespace kv::duel {
namespace {

constexpr int kWhite = 7;
constexpr int kLeftHome = 1;
constexpr int kRightFar = 2;

// The right figure starts at the last column; the left figure's far column
// is the one next to it.
int right_home(const Services& io) { return io.columns(); }
int left_far(const Services& io) { return io.columns() - 1; }

// Sets the colour, then writes one character at a cell.
void put_glyph(Services& io, int colour, int row, int column, char glyph) {
  set_colour(io, colour);
  move_cursor(io, row, column);
  io.print("%c", glyph);
}

void put_space(Services& io, int row, int column) {
  set_colour(io, kWhite);
  move_cursor(io, row, column);
  io.put_text(" ");
}

// One cell of the wipe, unless a key has been seen: false then.
bool wipe_cell(Services& io, int row, int column) {
  if (io.key_known()) return false;
  put_space(io, row, column);
  return true;
}

// The loser's cell runs through every burst frame and ends blank.
void burst(Services& io, int row, int column) {
  for (int frame = 0; frame < kBurstFrames; ++frame) {
    if (frame == kDotFrame) {
      set_colour(io, kBurstColours[frame]);
      move_cursor(io, row, column);
      io.put_glyph(kMiddleDot);
    } else {
      put_glyph(io, kBurstColours[frame], row, column, kBurstGlyphs[frame]);
    }
  }
}

// A decided throw: the loser bursts and the winner's letter is drawn again.
void settle(Services& io, int row, int loser_column, int winner_column, const char* winner) {
  burst(io, row, loser_column);
  set_colour(io, kWhite);
  move_cursor(io, row, winner_column);
  io.put_text(winner);
}

// Both letters flash through the burst colours and end in white.
void flash(Services& io, const DuelState& state) {
  for (int frame = 0; frame < kBurstFrames; ++frame) {
    set_colour(io, kBurstColours[frame]);
    move_cursor(io, state.duel_row, state.left_col);
    io.print("%c", kFigureGlyphs[0][0]);
    move_cursor(io, state.duel_row, state.right_col);
    io.print("%c", kFigureGlyphs[1][0]);
  }
}

}  // namespace

Outcome decide(int h, int k) {
  // Rows: the left hand; columns: the right hand. Rock beats scissors,
  // scissors beats paper, paper beats rock.
  static constexpr Outcome kOutcomes[3][3] = {
      {Outcome::draw, Outcome::left_loses, Outcome::right_loses},
      {Outcome::right_loses, Outcome::draw, Outcome::left_loses},
      {Outcome::left_loses, Outcome::right_loses, Outcome::draw}};
  return kOutcomes[h - 1][k - 1];
}

int call_column(int left_col, int columns) {
  int column = left_col - 1;
  if (column < 1) column = 1;
  if (column > columns - kCallWidth + 1) column = columns - kCallWidth + 1;
  return column;
}

bool fits(int rows, int columns) { return rows >= kSmallestRows && columns >= kSmallestColumns; }

int wipe_screen(Services& io) {
  const int rows = io.rows();
  const int columns = io.columns();
  // The halves, rounded up: an odd middle column or row gets both strokes.
  const int half_columns = (columns + 1) / 2;
  const int half_rows = (rows + 1) / 2;
  if (io.random_next() % 2 == 0) {
    for (int i = 0; i < half_columns; ++i) {
      for (int j = 0; j < rows; ++j) {
        if (!wipe_cell(io, j + 1, i + 1) || !wipe_cell(io, rows - j, columns - i)) return 0;
      }
    }
  } else {
    for (int i = 0; i < half_rows; ++i) {
      for (int j = 0; j < columns; ++j) {
        if (!wipe_cell(io, i + 1, j + 1) || !wipe_cell(io, rows - i, columns - j)) return 0;
      }
    }
  }
  return 0;
}

void new_pass(Services& io, DuelState& state) {
  const int even_rows = io.rows() / 2;
  state.duel_row = narrow(2 + 2 * (io.random_next() % even_rows));
  state.left_col = kLeftHome;
  state.right_col = narrow(right_home(io));
}

bool play_throw(Services& io, DuelState& state) {
  int h = io.random_next() % 3 + 1;
  int k = io.random_next() % 3 + 1;
  put_glyph(io, kWhite, state.duel_row, state.left_col, kFigureGlyphs[0][h]);
  put_glyph(io, kWhite, state.duel_row, state.right_col, kFigureGlyphs[1][k]);

  set_colour(io, kWhite);
  int call_row = state.duel_row - 1;
  int call_col = call_column(state.left_col, io.columns());
  move_cursor(io, call_row, call_col);
  io.put_glyph(kCallGlyph);
  io.wait_seconds(3);
  move_cursor(io, call_row, call_col);
  io.put_text(kCallEraser);

  switch (decide(h, k)) {
    case Outcome::left_loses:
      settle(io, state.duel_row, state.left_col, state.right_col, "V");
      state.left_col = kLeftHome;
      return true;
    case Outcome::right_loses:
      settle(io, state.duel_row, state.right_col, state.left_col, "K");
      state.right_col = narrow(right_home(io));
      return true;
    case Outcome::draw:
      break;
  }
  flash(io, state);
  return false;
}

void play_meeting(Services& io, DuelState& state) {
  while (!play_throw(io, state)) {
  }
}

int duel_step(Services& io, DuelState& state) {
  set_colour(io, kWhite);
  move_cursor(io, state.duel_row, state.left_col);
  io.put_text("  ");
  move_cursor(io, state.duel_row, state.right_col);
  io.put_text("  ");
  if (state.left_col == left_far(io) || state.right_col == kRightFar) return 0;

  int a = io.random_next() % 2;
  int b = io.random_next() % 2;
  state.left_col = narrow(state.left_col + a);
  state.right_col = narrow(state.right_col - b);
  put_glyph(io, kWhite, state.duel_row, state.left_col, kFigureGlyphs[0][0]);
  put_glyph(io, kWhite, state.duel_row, state.right_col, kFigureGlyphs[1][0]);
  if (a == 1 && b == 1) io.wait_seconds(1);

  if (state.right_col - state.left_col >= 3) return 1;
  play_meeting(io, state);
  return 1;
}

void run_passes(Services& io) {
  wipe_screen(io);
  DuelState state;
  for (;;) {
    new_pass(io, state);
    do {
      // The only key poll: between steps (the wipe only asks what the host
      // already knows).
      if (io.key_pressed()) return;
    } while (duel_step(io, state) != 0);
  }
}

int run(Services& io) {
  io.seed_from_clock();
  return draw_on_each_screen(io, fits, [&io] { run_passes(io); });
}

}  // namespace kv::duel
