// One key of a terminal may send several bytes at once: an escape sequence,
// ESC before a key held with Alt, or a multi-byte character.
#pragma once

#include "toolkit/terminal/encoding.h"

namespace kv {

// Reads from `fd` the bytes that belong to the key whose first byte was
// `first`, when they are already waiting (ESC "[" ... final byte, ESC "O"
// and one byte, ESC and one byte, the trail bytes of a character in
// `encoding`). Separate keys typed ahead stay for whatever reads next.
void take_rest_of_key(int fd, unsigned char first, Encoding encoding);

}  // namespace kv
