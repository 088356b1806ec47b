// The bytes of the glyphs the display programs draw, as the tests expect
// them: spelled out here, byte for byte, so that no test takes what it
// expects from the tables of the code it tests.
#pragma once

#include <string_view>

#include "toolkit/services/host.h"

namespace kv::testing {

// The half-width katakana middle dot, U+FF65: in UTF-8, and in Shift-JIS.
inline constexpr std::string_view middle_dot_utf8 = "\xEF\xBD\xA5";
inline constexpr std::string_view middle_dot_sjis = "\xA5";
// Its stand-ins where the font lacks the katakana: U+00B7 in UTF-8, and in
// ASCII for a terminal that takes Shift-JIS.
inline constexpr std::string_view middle_dot_plain = "\xC2\xB7";
inline constexpr std::string_view middle_dot_ascii = ".";

// duel's call, half-width "ho", the handakuten, a space and "n" (U+FF8E,
// U+FF9F, U+0020, U+FF9D): in UTF-8, and in Shift-JIS.
inline constexpr std::string_view call_utf8 = "\xEF\xBE\x8E\xEF\xBE\x9F \xEF\xBE\x9D";
inline constexpr std::string_view call_sjis = "\xCE\xDF\x20\xDD";
// Its stand-in, in the same four columns, for both kinds of stand-in.
inline constexpr std::string_view call_stand_in = "PON!";

// The middle dot's stand-in for each of the glyphs that are not katakana.
struct MiddleDotStandIn {
  Glyphs glyphs;
  std::string_view dot;
};
inline constexpr MiddleDotStandIn middle_dot_stand_ins[] = {{Glyphs::plain, middle_dot_plain},
                                                            {Glyphs::ascii, middle_dot_ascii}};

}  // namespace kv::testing
