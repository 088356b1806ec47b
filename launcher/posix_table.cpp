#include "launcher/posix_table.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/posix_trust.h"

namespace kv::launcher {

// Without blocking, so that a FIFO cannot hold the launcher in open(); only
// a regular file (or a link to one) is a table.
bool PosixTable::open_table(const char* path) {
  hold_.take_held_stop();
  close_table();
  do {
    table_ = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (table_ < 0 && errno == EINTR);
  if (table_ < 0) {
    describe_problem(problem_, nullptr, errno);
    return false;
  }
  struct stat info {};
  if (fstat(table_, &info) != 0 || !S_ISREG(info.st_mode)) {
    std::snprintf(problem_, sizeof problem_, "not a regular file");
    close_table();
    return false;
  }
  return true;
}

// Its doubt is kept until the next question, as the caller reads it.
const char* PosixTable::others_can_change(const char* path) {
  doubt_ = kv::launcher::others_can_change(table_, path);
  return doubt_.empty() ? nullptr : doubt_.c_str();
}

void PosixTable::close_table() {
  if (table_ < 0) return;
  close(table_);
  table_ = -1;
}

long PosixTable::read_bytes(char* buffer, std::size_t capacity) {
  if (table_ < 0) return -1;
  hold_.take_held_stop();
  for (;;) {
    ssize_t n = read(table_, buffer, capacity);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) {  // an I/O error
      describe_problem(problem_, nullptr, errno);
      return -1;
    }
  }
}

bool PosixTable::rewind() {
  hold_.take_held_stop();
  return table_ >= 0 && lseek(table_, 0, SEEK_SET) == 0;
}

}  // namespace kv::launcher
