#include "launcher/posix_surroundings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/text/quote.h"

namespace kv::launcher {

static_assert(kOwnPathBytes >= PATH_MAX, "the own path must fit whole");

// The link the system keeps to the running executable; without it (no
// /proc, or a path too long for it), argv[0] when it names a file by a
// path, resolved. Never the current directory by itself.
std::size_t PosixSurroundings::own_path(char* buffer, std::size_t capacity) {
  if (capacity == 0) return 0;
  buffer[0] = '\0';
  ssize_t n = readlink(own_link_, buffer, capacity);
  if (n > 0 && static_cast<std::size_t>(n) < capacity) {
    buffer[n] = '\0';
    return static_cast<std::size_t>(n);
  }
  int link_error = n < 0 ? errno : ENAMETOOLONG;
  const char* name = program_name_;
  if (name == nullptr || std::strchr(name, '/') == nullptr) {
    std::snprintf(problem_, sizeof problem_, "%s: %s, and its name holds no \"/\"",
                  own_link_, std::strerror(link_error));
    buffer[0] = '\0';
    return 0;
  }
  char resolved[PATH_MAX];
  if (realpath(name, resolved) == nullptr) {
    int error = errno;
    // At most 40 bytes of the name, with the bytes that act on a terminal
    // escaped (cut further, with "...", when the escapes need more room).
    char shown[64];
    std::size_t name_length = std::strlen(name);
    quote_text(name, name_length < 40 ? name_length : 40, Quoting::terminal, shown, sizeof shown);
    std::snprintf(problem_, sizeof problem_, "%s: %s; %s: %s", own_link_,
                  std::strerror(link_error), shown, std::strerror(error));
    buffer[0] = '\0';
    return 0;
  }
  std::size_t length = std::strlen(resolved);
  if (length >= capacity) {
    describe_problem(problem_, own_link_, ENAMETOOLONG);
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, resolved, length + 1);
  return length;
}

const char* PosixSurroundings::variable(const char* name) { return std::getenv(name); }

const char* PosixSurroundings::password_home() {
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr ? entry->pw_dir : nullptr;
}

bool PosixSurroundings::path_taken(const char* path) {
  struct stat info {};
  return lstat(path, &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

}  // namespace kv::launcher
