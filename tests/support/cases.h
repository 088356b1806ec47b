// Tables of cases for the parameterised tests: a case that carries its name
// gives the test instance that name and prints as it in every failure, and
// a screen size prints as the tests name it, columns by rows.
#pragma once

#include <ostream>
#include <string>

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

// The name generator of INSTANTIATE_TEST_SUITE_P for a table of named cases.
inline constexpr auto case_name = [](const auto& info) { return std::string(info.param.name); };

// A screen size as a test name shows it, columns by rows: "80x24".
inline std::string size_name(ScreenSize size) {
  return std::to_string(size.columns) + "x" + std::to_string(size.rows);
}

// The name generator for a table of screen sizes.
inline constexpr auto size_case_name = [](const auto& info) { return size_name(info.param); };

}  // namespace kv::testing
