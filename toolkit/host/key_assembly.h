// One key of a terminal may send several bytes at once: an escape sequence,
// ESC before a key held with Alt, or a multi-byte character.
#pragma once

#include "toolkit/host/encoding.h"

namespace kv {

// Reads from `fd` the bytes that belong to the key whose first byte was
// `first` (ESC "[" ... final byte, the Linux console's ESC "[" "[" and one
// byte, ESC "O" and one byte, ESC and one byte, the trail bytes of a
// character in `encoding` as long as each can belong to it: a byte that
// cannot is put back for whatever reads next), waiting a short while
// (50 ms) for each one that has not arrived yet, as other terminal programs
// wait after an ESC; a lone ESC is the key once that wait is over. Keys
// that arrive whole cost no wait. Separate keys typed ahead stay for
// whatever reads next.
void take_rest_of_key(int fd, unsigned char first, Encoding encoding);

}  // namespace kv
