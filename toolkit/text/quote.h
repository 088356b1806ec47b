// Text for people: a file name, a setting's value or a command line as the
// messages show it. Bytes that would act on a terminal (the C0 controls,
// DEL, the C1 controls and bytes that are not UTF-8) never go out raw; as
// the GNU tools do, they are written as escapes inside $'...', which a
// shell reads back as the same bytes. Everything else stays as it is, so
// that a UTF-8 name reads as itself.
#pragma once

#include <cstddef>

namespace kv {

enum class Quoting {
  // As it stands, unless it holds a byte that acts on a terminal: then the
  // whole of it as $'...' with escapes. For names inside a sentence.
  terminal,
  // One shell word that can be pasted: as it stands when no byte is
  // special to the shell, else '...', or $'...' for bytes that act on a
  // terminal. For the words of a suggested command.
  shell,
  // No quotes: only the bytes that act on a terminal become escapes (\e,
  // \t, \x01), the rest stays. For a command line shown as the table has it.
  escapes,
};

// Room that always holds the quoted form of `length` bytes and its zero
// byte: every byte may become four ("\x1b"), plus the quotes.
constexpr std::size_t quoted_capacity(std::size_t length) { return 4 * length + 4; }

// Writes `bytes` quoted as `how` says into `out`, zero-terminated, and
// returns the length written. When `capacity` is too small the text is
// cut after a whole character or escape, its quote closed, and "..."
// follows, so that what is written is still safe to show; with less than
// 16 bytes of room such a text is left out (written as "").
std::size_t quote_text(const char* bytes, std::size_t length, Quoting how, char* out,
                       std::size_t capacity);

// The length of the longest start of `bytes` of at most `most` bytes that
// ends between two characters: a UTF-8 character is never cut in two (a
// byte that is not UTF-8 counts as a character of its own).
std::size_t whole_characters_within(const char* bytes, std::size_t length, std::size_t most);

// True when some byte of `bytes` would act on a terminal.
bool acts_on_terminal(const char* bytes, std::size_t length);

}  // namespace kv
