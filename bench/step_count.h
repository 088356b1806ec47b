// Counts a display program's animation steps in what it wrote, so that the
// benchmark can relate write calls to steps without looking inside it.
#pragma once

#include <cstdint>
#include <string_view>

namespace kv::bench {

// The number of animation steps that `output` shows for `program`, or -1
// when the program's steps cannot be told from its output.
//   spiral   one "@" (crawler 0) a step
//   scatter  a dissolve step writes one lone space, a sparkle step sets one colour
//   bounce   a walker step erases with one space, a bouncer step with three
//   duel     a walk step erases both figures with two spaces each; a cell of
//            the opening wipe is a lone space
std::int64_t count_steps(std::string_view program, std::string_view output);

}  // namespace kv::bench
