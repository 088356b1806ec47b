#include "launcher/posix_system.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kv::launcher {
namespace {

static_assert(kOwnPathBytes >= PATH_MAX, "the own path must fit whole");

// The longest single environment string the kernel passes to a program.
constexpr std::size_t kMostEnvironmentString = 32 * 4096;
// "PATH=" values are built here: the launcher's directory, ":", the old value.
char search_path[kOwnPathBytes + 1 + kMostEnvironmentString];

// Puts the launcher's directory (without its trailing "/", unless it is the
// root) first in PATH. PATH was unset: the rest is the system's default
// search path. A directory holding ":" cannot be a PATH entry, and would
// bring in a relative one, so PATH is then left as it is.
void put_directory_first_in_path(const char* directory, std::size_t length) {
  if (length > 1 && directory[length - 1] == '/') --length;
  if (length == 0 || std::memchr(directory, ':', length) != nullptr) return;
  const char* rest = std::getenv("PATH");
  char fallback[256];
  if (rest == nullptr) {
    std::size_t needed = confstr(_CS_PATH, fallback, sizeof fallback);
    rest = needed > 0 && needed <= sizeof fallback ? fallback : "/bin:/usr/bin";
  }
  std::size_t rest_length = std::strlen(rest);
  if (length + 1 + rest_length + 1 > sizeof search_path) return;
  std::memcpy(search_path, directory, length);
  search_path[length] = ':';
  std::memcpy(search_path + length + 1, rest, rest_length + 1);
  setenv("PATH", search_path, 1);
}

}  // namespace

PosixSystem::~PosixSystem() { close_table(); }

std::size_t PosixSystem::own_path(char* buffer, std::size_t capacity) {
  if (capacity == 0) return 0;
  ssize_t n = readlink("/proc/self/exe", buffer, capacity);
  if (n <= 0 || static_cast<std::size_t>(n) >= capacity) {  // none, or cut short
    buffer[0] = '\0';
    return 0;
  }
  buffer[n] = '\0';
  return static_cast<std::size_t>(n);
}

bool PosixSystem::open_table(const char* path) {
  close_table();
  do {
    table_ = open(path, O_RDONLY | O_CLOEXEC);
  } while (table_ < 0 && errno == EINTR);
  return table_ >= 0;
}

void PosixSystem::close_table() {
  if (table_ < 0) return;
  close(table_);
  table_ = -1;
}

long PosixSystem::read_bytes(char* buffer, std::size_t capacity) {
  if (table_ < 0) return -1;
  for (;;) {
    ssize_t n = read(table_, buffer, capacity);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;  // a directory, an I/O error
  }
}

bool PosixSystem::rewind() { return table_ >= 0 && lseek(table_, 0, SEEK_SET) == 0; }

// Runs `/bin/sh -c command` as system() would: SIGINT and SIGQUIT are
// ignored while the launcher waits, and the command gets them with their
// default effect (unless they were already ignored when it was asked to
// run) and a signal mask with nothing blocked.
bool PosixSystem::run_command(const char* command, const char* directory,
                              std::size_t directory_length) {
  terminal_.release();
  put_directory_first_in_path(directory, directory_length);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_interrupt {};
  struct sigaction old_quit {};
  sigaction(SIGINT, &ignore, &old_interrupt);
  sigaction(SIGQUIT, &ignore, &old_quit);

  sigset_t defaults;
  sigemptyset(&defaults);
  if (old_interrupt.sa_handler != SIG_IGN) sigaddset(&defaults, SIGINT);
  if (old_quit.sa_handler != SIG_IGN) sigaddset(&defaults, SIGQUIT);
  sigset_t nothing_blocked;
  sigemptyset(&nothing_blocked);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &nothing_blocked);

  char name[] = "sh";
  char switch_c[] = "-c";
  char* const arguments[] = {name, switch_c, const_cast<char*>(command), nullptr};
  pid_t child = -1;
  int error = posix_spawn(&child, interpreter_, nullptr, &attributes, arguments, environ);
  posix_spawnattr_destroy(&attributes);
  if (error == 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  sigaction(SIGINT, &old_interrupt, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  if (error != 0) {
    std::fprintf(stderr, "launcher: cannot start %s: %s\n", interpreter_, std::strerror(error));
    return false;
  }
  return true;
}

}  // namespace kv::launcher
