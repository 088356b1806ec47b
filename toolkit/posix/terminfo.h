// What a terminal's description says it can do, read from the compiled
// terminfo file of its TERM, as ncurses finds it; only what the programs
// need to know to draw right on it.
#pragma once

#include <optional>

namespace kv {

// The `bce` flag (back_color_erase) of the terminfo description named
// `term`: whether an erase fills with the background colour in force.
// Nothing when no description of that name is found or it cannot be read.
// Looks where ncurses looks: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS (an
// empty entry standing for the system's), then /etc/terminfo,
// /lib/terminfo and /usr/share/terminfo.
std::optional<bool> terminfo_back_colour_erase(const char* term);

// True when a terminal of type `term` (nullptr: TERM unset) erases in the
// background colour in force, as the programs' black screen needs: tmux
// does (its descriptions do not say so; `in_tmux` tells it under any
// TERM: TMUX set and no STY, which GNU screen run inside it would set), else the description's `bce` decides; where there is
// none, GNU screen's names without "-bce" do not and any other terminal
// is taken to.
bool erases_in_current_colour(const char* term, bool in_tmux);

// True when a terminal of type `term` joins a half-width sound mark
// (U+FF9E, U+FF9F) to the character in the cell before it, drawing the two
// in one cell: foot, with its grapheme shaping on as it comes.
bool joins_sound_marks(const char* term);

}  // namespace kv
