// Tables of cases for the parameterised tests: a case that carries its name
// gives the test instance that name and prints as it in every failure; a
// screen size names and prints itself columns by rows.
#pragma once

#include <ostream>
#include <string>
#include <type_traits>

#include "toolkit/services/host.h"

namespace kv {

// Found by the test framework beside the type, to show a size in a failure.
inline void PrintTo(const ScreenSize& size, std::ostream* out) {
  *out << size.columns << "x" << size.rows;
}

}  // namespace kv

namespace kv::testing {

// The first member of a case in a table: `struct KeyCase : NamedCase {...}`
// is written `KeyCase{"DuringTheWipe", ...}`.
struct NamedCase {
  const char* name;
};

inline std::ostream& operator<<(std::ostream& out, const NamedCase& c) { return out << c.name; }

// A screen size as a test name shows it, columns by rows: "80x24".
inline std::string size_name(ScreenSize size) {
  return std::to_string(size.columns) + "x" + std::to_string(size.rows);
}

// The name generator of INSTANTIATE_TEST_SUITE_P for a table of named
// cases, of screen sizes, or of names (the programs').
inline constexpr auto case_name = [](const auto& info) -> std::string {
  const auto& param = info.param;
  if constexpr (requires { param.name; }) {
    return param.name;
  } else if constexpr (std::is_convertible_v<decltype(param), std::string>) {
    return param;
  } else {
    return size_name(param);
  }
};

}  // namespace kv::testing
