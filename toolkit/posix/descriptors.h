// The standard descriptors kept open, and whole writes to them.
#pragma once

#include <cstddef>

namespace kv {

// Opens /dev/null for reading on each of standard input, output and error
// that is closed, before the program opens anything of its own, so that no
// file or pipe of its own is taken for them: a program started with
// standard input closed has no keyboard, as with /dev/null, and writes to a
// closed output still fail as they would.
void keep_standard_descriptors();

// Writes every byte to `fd`: one call in the usual case, going on after
// short writes and interruptions. Once a signal that ends the program is
// recorded (signals.h), what cannot go out within about 100 ms is dropped,
// so a terminal that no longer reads cannot hold the program. False when
// bytes were dropped or the terminal is gone. async-signal-safe.
bool write_all(int fd, const char* bytes, std::size_t count);

}  // namespace kv
