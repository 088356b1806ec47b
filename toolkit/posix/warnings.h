// Warnings about a program's settings (a value in the environment it
// ignores, a converter it cannot open). Each is written on standard error
// at once and kept, so that a display program, whose drawing covers the
// first write on the terminal, can write it again once it has handed the
// terminal back.
#pragma once

namespace kv {

// Writes one warning line (a "\n" is added) on standard error and keeps it.
// What does not fit the fixed store is written but not kept.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes the kept warnings again, once, when standard error is a terminal
// (on a file or a pipe the first write is there to be read).
void repeat_warnings();

}  // namespace kv
