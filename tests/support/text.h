// What the tests ask of a program's output or messages as plain text.
#pragma once

#include <string_view>

namespace kv::testing {

// True when `part` occurs anywhere in `text`.
inline bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace kv::testing
