// duel: two letters walk toward each other along a random row and settle
// every meeting with rock-paper-scissors; the loser bursts and goes home.
#pragma once

#include <cstdint>

#include "toolkit/services/services.h"

namespace kv::duel {

// The whole state of a run: the row of the current pass and the columns of
// the left figure "K" and the right figure "V", which new_pass() sets from
// the screen's size.
struct DuelState {
  std::int16_t duel_row = 2;
  std::int16_t left_col = 1;
  std::int16_t right_col = 1;
};

// The smallest screen drawn on: an even row with the call's row above it,
// and room for the call's four columns, which a meeting needs.
inline constexpr int kCallWidth = 4;
inline constexpr int kSmallestRows = 2;
inline constexpr int kSmallestColumns = kCallWidth;

// Row 0 is the left figure, row 1 the right: the letter, then hands 1 to 3
// (scissors, rock, paper). No terminator: single characters only.
inline constexpr char kFigureGlyphs[2][4] = {{'K', '<', '@', '#'}, {'V', '>', '@', '#'}};

// The frames of a loser's burst; the draw flash uses the colours alone.
// Frame 7 is the half-width katakana middle dot, Shift-JIS 0xA5, drawn
// through its stand-ins where the font lacks it.
inline constexpr int kBurstFrames = 9;
inline constexpr char kBurstGlyphs[kBurstFrames] = {'#', '*', '@', 'O', '+', '=', '-', '\xA5', ' '};
inline constexpr int kDotFrame = 7;
static_assert(kBurstGlyphs[kDotFrame] == kMiddleDot.katakana[0]);
inline constexpr int kBurstColours[kBurstFrames] = {7, 7, 6, 5, 4, 3, 2, 1, 7};

// The call shown above the figures while a throw is decided, and its eraser.
// Where the font lacks the katakana "ho", the sound mark and "n", the call
// reads "PON!", in the same four columns.
inline constexpr const char* kCallText = "\xCE\xDF\x20\xDD";
inline constexpr Glyph kCallGlyph = {kCallText, "PON!", "PON!"};
inline constexpr const char* kCallEraser = "    ";

enum class Outcome { draw, left_loses, right_loses };

// The rock-paper-scissors table: h is the left hand, k the right, 1 to 3.
Outcome decide(int h, int k);

// The column of the call for a left figure at left_col, kept within 1 and
// columns - 3 so that its four columns stay on the screen.
int call_column(int left_col, int columns);

// True when a screen of that size is big enough to draw on.
bool fits(int rows, int columns);

// Blanks the whole screen, its halves columns inward or rows inward; with
// an odd number of columns or rows both strokes write the middle one.
// It stops before the next cell once the host knows of a key, the end of
// input or a resize. Always returns 0: the result says only that the wipe
// is over.
int wipe_screen(Services& io);

// Starts a pass: a random even row, both figures at home, nothing drawn.
void new_pass(Services& io, DuelState& state);

// Erases both figures, moves them and redraws them, holding a whole meeting
// when they come within two columns. Returns 1 while the pass goes on, 0
// once it is over (both figures erased, nothing drawn).
int duel_step(Services& io, DuelState& state);

// One throw of a meeting: the hands, the call, the decision and the burst or
// flash. True when the throw was decided, false after a draw.
bool play_throw(Services& io, DuelState& state);

// Throws until one is decided.
void play_meeting(Services& io, DuelState& state);

// Wipes the screen once, then plays passes until a key poll reports a key
// or a resize.
void run_passes(Services& io);

// The main loop: seed once, then draw on the screen as it is (or wait, on
// one too small) until a key; a resize clears the screen and starts over.
int run(Services& io);

}  // namespace kv::duel
