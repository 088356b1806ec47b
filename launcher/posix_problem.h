// The words a POSIX host keeps for its last failure: what it was doing
// and the system's words for the error.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace kv::launcher {

// Room for a problem's words.
constexpr std::size_t kProblemBytes = 160;

// "<what>: <the error's words>", or the error's words alone without `what`.
inline void describe_problem(char (&problem)[kProblemBytes], const char* what, int error) {
  std::snprintf(problem, sizeof problem, "%s%s%s", what != nullptr ? what : "",
                what != nullptr ? ": " : "", std::strerror(error));
}

}  // namespace kv::launcher
