// Whether anybody but its owner, the user the launcher runs as or root,
// could change the table on POSIX: the file and every directory that
// leads to it, and a link on the way.
#pragma once

#include <string>

namespace kv::launcher {

// For the table open as `table`, at `path`: empty when nobody else could
// change it; otherwise why not, in English, with the command that mends it.
std::string others_can_change(int table, const char* path);

}  // namespace kv::launcher
