// What the tests ask of a program's output or messages as plain text.
#pragma once

#include <string>
#include <string_view>

namespace kv::testing {

// True when `part` occurs anywhere in `text`.
inline bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// `text` with every `from` in it replaced by `to`, left to right.
inline std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0;;) {
    std::size_t found = text.find(from, at);
    out.append(text.substr(at, found - at));
    if (found == std::string_view::npos) return out;
    out.append(to);
    at = found + from.size();
  }
}

}  // namespace kv::testing
