/*
 * Reads option text digit by digit; a caller's variable is written only on success.
 */
#include "launcher/arguments.h"

#include <cstdint>

namespace kv::launcher {

bool parse_cycle_seconds(const char* text, unsigned& seconds) {
  std::uint64_t value = 0;
  if (!parse_line_number(text, value) || value > kMostCycleSeconds) return false;
  seconds = static_cast<unsigned>(value);
  return true;
}

bool parse_line_number(const char* text, std::uint64_t& line) {
  if (text == nullptr || *text == '\0') return false;
  std::uint64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    unsigned digit = static_cast<unsigned>(*p - '0');
    // Checked before multiplying, as unsigned arithmetic would wrap: after 1844674407370955161 a
    // digit 5 still fits, a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  line = value;
  return true;
}

}  // namespace kv::launcher
