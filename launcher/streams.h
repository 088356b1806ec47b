// Plain standard output and standard error, past the terminal host: the
// table check's reports never touch the terminal, and a terminal the
// launcher has set up is handed back first, so that the lines read as
// lines. posix_streams.h is the real one.
#pragma once

#include <cstddef>

namespace kv::launcher {

class Streams {
 public:
  virtual ~Streams() = default;
  // Bytes to standard output or standard error as they are. False when
  // they could not all be written, and problem() then says why.
  virtual bool write_output(const char* bytes, std::size_t count) = 0;
  virtual bool write_error(const char* bytes, std::size_t count) = 0;
  // Why the last write failed, in English.
  virtual const char* problem() = 0;
  // True when standard output is a terminal.
  virtual bool output_is_terminal() = 0;
};

}  // namespace kv::launcher
