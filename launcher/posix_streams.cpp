/*
 * Sends both streams' bytes through one write path, which keeps a failure's words for problem(); a
 * later success leaves them standing.
 */
#include "launcher/posix_streams.h"

#include <cerrno>
#include <unistd.h>

#include "toolkit/posix/descriptors.h"

namespace kv::launcher {

bool PosixStreams::write_output(const char* bytes, std::size_t count) {
  return write_to(STDOUT_FILENO, bytes, count);
}

bool PosixStreams::write_error(const char* bytes, std::size_t count) {
  return write_to(STDERR_FILENO, bytes, count);
}

bool PosixStreams::write_to(int fd, const char* bytes, std::size_t count) {
  terminal_.release();
  // Cleared so that an error left by the release is not blamed on the write; a failure that sets
  // no errno reads as EIO.
  errno = 0;
  if (write_all(fd, bytes, count)) return true;
  describe_problem(problem_, nullptr, errno != 0 ? errno : EIO);
  return false;
}

bool PosixStreams::output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace kv::launcher
