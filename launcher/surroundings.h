// What tells the launcher where its table may be: the path of its own
// executable, the environment and the password database, and whether
// anything is at a path. posix_surroundings.h is the real one.
#pragma once

#include <cstddef>

namespace kv::launcher {

// Room for the launcher's own path, its zero byte included (PATH_MAX).
constexpr std::size_t kOwnPathBytes = 4096;

class Surroundings {
 public:
  virtual ~Surroundings() = default;
  // Writes the full path of the running executable, zero-terminated, into
  // `buffer`. Returns its length, or 0 when it cannot be found (or does not
  // fit whole); problem() then says why.
  virtual std::size_t own_path(char* buffer, std::size_t capacity) = 0;
  // Why the last own_path() failed, in English.
  virtual const char* problem() = 0;
  // The value of the environment variable `name`; nullptr when it is unset.
  virtual const char* variable(const char* name) = 0;
  // The home directory the password database gives the user the launcher
  // runs as; nullptr when it gives none.
  virtual const char* password_home() = 0;
  // False only when there is nothing at `path`: something there that cannot
  // be read counts, so that its fault is told rather than another table
  // taken in its place.
  virtual bool path_taken(const char* path) = 0;
};

}  // namespace kv::launcher
