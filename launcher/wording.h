// How the launcher's English texts name things for people: the table's
// path with the bytes that would act on a terminal escaped, a command of
// the launcher's own that can be pasted into a shell, and plurals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/table_place.h"
#include "toolkit/text/quote.h"

namespace kv::launcher {

// The table's path as the English texts show it: as it stands, or as
// $'...' when it holds bytes that would act on the terminal.
struct ShownPath {
  char text[quoted_capacity(kTablePathBytes)];
  explicit ShownPath(const char* path);
};

// Room for a suggested command whose action takes up to `action_bytes`.
constexpr std::size_t suggested_capacity(std::size_t action_bytes) {
  return quoted_capacity(kLineBufferBytes) + quoted_capacity(kTablePathBytes) + action_bytes;
}

// A command of the launcher's (started as `name`) on the table it read,
// `action` its last words (" --check"), as a shell takes it: each word
// quoted when it must be, and the whole between quotes when none is.
void suggested_command(const char* name, const TablePlace& place, const char* action, char* out,
                       std::size_t capacity);

// "1 line" or "2 lines".
inline const char* plural(std::uint64_t count, const char* one, const char* more) {
  return count == 1 ? one : more;
}

}  // namespace kv::launcher
