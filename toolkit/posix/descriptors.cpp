// The standard descriptors kept open, and writes that finish.
#include "toolkit/posix/descriptors.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "toolkit/posix/monotonic_clock.h"
#include "toolkit/posix/signals.h"

namespace kv {
namespace {

constexpr std::int64_t kDropAfterNs = 100'000'000;
std::int64_t drop_after_ns = 0;  // once ending: output still going out after this is dropped

}  // namespace

void keep_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor: `fd` itself, as those below it are open.
    // Read-only, so that writes to a closed output still fail (EBADF).
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0 && null != fd) close(null);
  }
}

bool write_all(int fd, const char* bytes, std::size_t count) {
  // Once the program is ending, the file description is made non-blocking
  // for the while (it is shared with the shell, so its flags are put back)
  // and what cannot go out by the bound is dropped.
  int flags = -1;
  bool made_non_blocking = false;
  while (count > 0) {
    bool ending = ending_signal() != 0;
    if (ending && !made_non_blocking) {
      if (drop_after_ns == 0) drop_after_ns = monotonic_ns() + kDropAfterNs;
      flags = fcntl(fd, F_GETFL);
      made_non_blocking =
          flags >= 0 && (flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    }
    ssize_t n = ::write(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;  // the loop looks at what the signal was
    } else if (n < 0 && errno == EAGAIN) {
      int wait_ms = 100;  // someone made the terminal non-blocking
      if (ending_signal() != 0) {
        std::int64_t left = drop_after_ns - monotonic_ns();
        if (left <= 0) break;
        wait_ms = static_cast<int>((left + 999'999) / 1'000'000);
      }
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, wait_ms);
    } else {
      break;
    }
  }
  if (made_non_blocking) fcntl(fd, F_SETFL, flags);
  return count == 0;
}

}  // namespace kv
