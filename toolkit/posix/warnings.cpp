// The warnings written at once and kept, to be written again.
#include "toolkit/posix/warnings.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <unistd.h>

#include "toolkit/posix/descriptors.h"
#include "toolkit/text/quote.h"

namespace kv {
namespace {

char kept[2048];
std::size_t kept_length = 0;

}  // namespace

void warn(const char* format, ...) {
  char line[1024];
  va_list arguments;
  va_start(arguments, format);
  int n = std::vsnprintf(line, sizeof line - 1, format, arguments);
  va_end(arguments);
  if (n < 0) return;
  std::size_t length = static_cast<std::size_t>(n);
  if (length >= sizeof line - 1) {
    // Too long for the line: cut between two characters and say so.
    constexpr char kCut[] = "...";
    length = whole_characters_within(line, sizeof line - 2, sizeof line - sizeof kCut - 1);
    for (std::size_t i = 0; i + 1 < sizeof kCut; ++i) line[length++] = kCut[i];
  }
  line[length++] = '\n';
  std::fflush(stderr);
  write_all(STDERR_FILENO, line, length);
  if (kept_length + length > sizeof kept) return;
  for (std::size_t i = 0; i < length; ++i) kept[kept_length + i] = line[i];
  kept_length += length;
}

void repeat_warnings() {
  if (kept_length == 0) return;
  if (isatty(STDERR_FILENO)) write_all(STDERR_FILENO, kept, kept_length);
  kept_length = 0;
}

}  // namespace kv
