// The bytes of the glyphs the display programs draw, as the tests expect
// them: spelled out here, byte for byte, so that no test takes what it
// expects from the tables of the code it tests.
#pragma once

#include <string_view>

#include "toolkit/services/host.h"

namespace kv::testing {

// The half-width katakana middle dot, U+FF65: in UTF-8, and in Shift-JIS.
inline constexpr std::string_view kMiddleDotUtf8 = "\xEF\xBD\xA5";
inline constexpr std::string_view kMiddleDotSjis = "\xA5";
// Its stand-ins where the font lacks the katakana: U+00B7 in UTF-8, and in
// ASCII for a terminal that takes Shift-JIS.
inline constexpr std::string_view kMiddleDotPlain = "\xC2\xB7";
inline constexpr std::string_view kMiddleDotAscii = ".";

// duel's call, half-width "ho", the handakuten, a space and "n" (U+FF8E,
// U+FF9F, U+0020, U+FF9D): in UTF-8, and in Shift-JIS.
inline constexpr std::string_view kCallUtf8 = "\xEF\xBE\x8E\xEF\xBE\x9F \xEF\xBE\x9D";
inline constexpr std::string_view kCallSjis = "\xCE\xDF\x20\xDD";
// Its stand-in, in the same four columns, for both kinds of stand-in.
inline constexpr std::string_view kCallStandIn = "PON!";

// The middle dot's stand-in for each of the glyphs that are not katakana.
struct MiddleDotStandIn {
  Glyphs glyphs;
  std::string_view dot;
};
inline constexpr MiddleDotStandIn kMiddleDotStandIns[] = {{Glyphs::plain, kMiddleDotPlain},
                                                          {Glyphs::ascii, kMiddleDotAscii}};

}  // namespace kv::testing
