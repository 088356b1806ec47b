// What a terminal's description tells: its terminfo entry's flag, and its TERM.
#include "toolkit/posix/terminfo.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace kv {
namespace {

// The boolean capabilities come in a fixed order; back_color_erase is the
// 29th of them.
constexpr int kBackColourErase = 28;
// The two magic numbers of a compiled entry: 16-bit and 32-bit numbers.
constexpr int kMagicLegacy = 0432;
constexpr int kMagicExtended = 01036;

int little_endian16(const unsigned char* bytes) { return bytes[0] | (bytes[1] << 8); }

// The flag from the compiled entry at `path`; nothing when there is none
// or it is not a compiled entry.
std::optional<bool> read_entry(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  unsigned char bytes[4096];
  std::size_t length = 0;
  while (length < sizeof bytes) {
    ssize_t n = read(fd, bytes + length, sizeof bytes - length);
    if (n <= 0) break;
    length += static_cast<std::size_t>(n);
  }
  close(fd);
  if (length < 12) return std::nullopt;
  int magic = little_endian16(bytes);
  if (magic != kMagicLegacy && magic != kMagicExtended) return std::nullopt;
  int names = little_endian16(bytes + 2);
  int flags = little_endian16(bytes + 4);
  if (names <= 0 || names > 4096 || flags < 0 || flags > 4096) return std::nullopt;
  if (flags <= kBackColourErase) return false;
  std::size_t at = 12 + static_cast<std::size_t>(names) + kBackColourErase;
  if (at >= length) return std::nullopt;
  return bytes[at] == 1;
}

// The entry for `term` in the directory `dir`: under its first letter, or
// that letter's code in hex as some systems file them.
std::optional<bool> read_in(const std::string& dir, const char* term) {
  if (dir.empty()) return std::nullopt;
  char hex[3];
  static constexpr char kDigits[] = "0123456789abcdef";
  auto first = static_cast<unsigned char>(term[0]);
  hex[0] = kDigits[first >> 4];
  hex[1] = kDigits[first & 15];
  hex[2] = '\0';
  for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
    if (auto flag = read_entry(dir + "/" + sub + "/" + term)) return flag;
  }
  return std::nullopt;
}

constexpr const char* kSystemDirectories[] = {"/etc/terminfo", "/lib/terminfo",
                                              "/usr/share/terminfo"};

std::optional<bool> read_in_system(const char* term) {
  for (const char* dir : kSystemDirectories) {
    if (auto flag = read_in(dir, term)) return flag;
  }
  return std::nullopt;
}

}  // namespace

std::optional<bool> terminfo_back_colour_erase(const char* term) {
  // A name that could leave the directories searched is no terminal's.
  if (term == nullptr || term[0] == '\0' || term[0] == '.' || std::strchr(term, '/') != nullptr) {
    return std::nullopt;
  }
  if (const char* dir = std::getenv("TERMINFO"); dir != nullptr && dir[0] != '\0') {
    if (auto flag = read_in(dir, term)) return flag;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    if (auto flag = read_in(std::string(home) + "/.terminfo", term)) return flag;
  }
  if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr && dirs[0] != '\0') {
    const char* start = dirs;
    for (;;) {
      const char* end = std::strchr(start, ':');
      std::string dir = end == nullptr ? std::string(start) : std::string(start, end);
      if (auto flag = dir.empty() ? read_in_system(term) : read_in(dir, term)) return flag;
      if (end == nullptr) break;
      start = end + 1;
    }
  }
  return read_in_system(term);
}

bool erases_in_current_colour(const char* term, bool in_tmux) {
  if (in_tmux) return true;
  if (term == nullptr || term[0] == '\0') return true;
  if (std::strncmp(term, "tmux", 4) == 0) return true;
  if (auto flag = terminfo_back_colour_erase(term)) return *flag;
  return std::strncmp(term, "screen", 6) != 0 || std::strstr(term, "-bce") != nullptr;
}

bool joins_sound_marks(const char* term) {
  return term != nullptr && (std::strcmp(term, "foot") == 0 || std::strncmp(term, "foot-", 5) == 0);
}

}  // namespace kv
