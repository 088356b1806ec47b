// What the tests of the installed suite look for in a terminal's output.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include "harness/text.h"

namespace kv::testing {

// True once a display program has taken the terminal (autowrap off) and
// drawn with a two-digit cursor move ESC "[" dd ";" dd "H", which no
// terminal multiplexer writes.
inline bool shows_display_program(std::string_view output) {
  std::size_t start = output.find("\x1b[?7l");
  if (start == std::string_view::npos) return false;
  auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t at = output.find("\x1b[", start + 1); at != std::string_view::npos;
       at = output.find("\x1b[", at + 1)) {
    std::string_view move = output.substr(at + 2, 6);
    if (move.size() == 6 && digit(move[0]) && digit(move[1]) && move[2] == ';' && digit(move[3]) &&
        digit(move[4]) && move[5] == 'H') {
      return true;
    }
  }
  return false;
}

}  // namespace kv::testing
