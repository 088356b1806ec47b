#include "launcher/posix_commands.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "launcher/line_job.h"
#include "launcher/table.h"
#include "toolkit/posix/monotonic_clock.h"
#include "toolkit/posix/signals.h"

namespace kv::launcher {
namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;
// How long a line whose time is up has after SIGTERM, and after SIGKILL.
constexpr std::int64_t kGraceNs = 2 * kSecondNs;

// The longest single environment string the kernel passes to a program.
constexpr std::size_t kMostEnvironmentString = 32 * 4096;

// The search path that follows the launcher's directory in every line's
// PATH, taken once as the launcher starts (each line's PATH is built from
// it, never from the one the line before got): PATH, or when it is unset
// the system's default search path.
std::string take_path_after() {
  if (const char* path = std::getenv("PATH"); path != nullptr) return path;
  char fallback[256];
  std::size_t needed = confstr(_CS_PATH, fallback, sizeof fallback);
  return needed > 0 && needed <= sizeof fallback ? fallback : "/bin:/usr/bin";
}

// True when `directory` (`length` bytes; none is the current directory)
// holds an executable regular file `name`, as the shell's search takes it.
bool holds_program(const char* directory, std::size_t length, const char* name) {
  char path[kOwnPathBytes + kLineBufferBytes + 2];
  std::size_t name_length = std::strlen(name);
  if (length == 0) {
    directory = ".";
    length = 1;
  }
  if (length + 1 + name_length + 1 > sizeof path) return false;
  std::memcpy(path, directory, length);
  path[length] = '/';
  std::memcpy(path + length + 1, name, name_length + 1);
  struct stat info {};
  return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

// True when the environment string `entry` sets the variable `name=`.
bool sets(const char* entry, std::string_view name) {
  return std::strncmp(entry, name.data(), name.size()) == 0;
}

// The environment a line gets, built for it: the launcher's own, with
// `path` (when not empty) in place of its PATH and, in a cycle,
// KV_KEEP_SCREEN=1 in place of its KV_KEEP_SCREEN. A setting the launcher
// warned about is not in it: reading the setting took it out of the
// launcher's environment. The launcher's own stays as it is otherwise, so
// that each line starts from the same one. The entries point into `path`
// and the launcher's environment.
std::vector<char*> line_environment(std::string& path, bool cycle) {
  static char keep_screen[] = "KV_KEEP_SCREEN=1";
  std::vector<char*> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!path.empty() && sets(*entry, "PATH=")) continue;
    if (cycle && sets(*entry, "KV_KEEP_SCREEN=")) continue;
    entries.push_back(*entry);
  }
  if (!path.empty()) entries.push_back(path.data());
  if (cycle) entries.push_back(keep_screen);
  entries.push_back(nullptr);
  return entries;
}

}  // namespace

PosixCommands::PosixCommands(MessageTerminal& terminal, PosixHold& hold, const char* name,
                             const char* interpreter)
    : terminal_(terminal),
      hold_(hold),
      name_(name),
      interpreter_(interpreter),
      path_after_(take_path_after()) {}

void PosixCommands::report(const char* what, const char* detail) const {
  std::fprintf(stderr, "%s: %s: %s\n", name_, what, detail);
}

// Makes <tmp>/kv-launcher-XXXXXX/dir, a link to `directory`, and returns
// the link's path, or nullptr (reported) when it cannot be made. The
// temporary directory is $TMPDIR when that is an absolute path without ":".
const char* PosixCommands::link_to(const char* directory, std::size_t length) {
  const char* base = std::getenv("TMPDIR");
  if (base == nullptr || base[0] != '/' || std::strchr(base, ':') != nullptr ||
      std::strlen(base) > 256) {
    base = "/tmp";
  }
  std::snprintf(link_directory_, sizeof link_directory_, "%s/kv-launcher-XXXXXX", base);
  if (mkdtemp(link_directory_) == nullptr) {
    report("cannot make a directory for the link to its own directory", std::strerror(errno));
    link_directory_[0] = '\0';
    return nullptr;
  }
  std::snprintf(link_path_, sizeof link_path_, "%s/dir", link_directory_);
  char target[kOwnPathBytes];
  std::memcpy(target, directory, length);
  target[length] = '\0';
  if (symlink(target, link_path_) != 0) {
    report("cannot link to its own directory", std::strerror(errno));
    rmdir(link_directory_);
    link_directory_[0] = '\0';
    return nullptr;
  }
  return link_path_;
}

void PosixCommands::remove_link() {
  if (link_directory_[0] == '\0') return;
  unlink(link_path_);
  rmdir(link_directory_);
  link_directory_[0] = '\0';
}

// The "PATH=..." of a line: the launcher's directory (without its trailing
// "/", unless it is the root) before the search path taken at the start; empty for no directory,
// when the line gets PATH as the launcher has it. A directory holding ":"
// goes in through a link of a name without one. False (reported) when that
// link cannot be made or the entry is too long for the kernel to pass on:
// the command must not find a same-named program elsewhere in place of a
// sibling.
bool PosixCommands::line_path_entry(const char* directory, std::size_t length,
                                    std::string& entry) {
  entry.clear();
  if (length > 1 && directory[length - 1] == '/') --length;
  if (length == 0) return true;
  if (std::memchr(directory, ':', length) != nullptr) {
    directory = link_to(directory, length);
    if (directory == nullptr) return false;
    length = std::strlen(directory);
  }
  constexpr char kPathName[] = "PATH=";
  if (sizeof kPathName + length + 1 + path_after_.size() > kMostEnvironmentString) {
    report("cannot put its own directory first in PATH", "PATH is too long");
    remove_link();
    return false;
  }
  entry.append(kPathName).append(directory, length).append(1, ':').append(path_after_);
  return true;
}

bool PosixCommands::program_found(const char* name, const char* directory,
                                std::size_t directory_length) {
  if (directory_length > 0 && holds_program(directory, directory_length, name)) return true;
  const char* path = path_after_.c_str();
  for (;;) {
    const char* end = std::strchr(path, ':');
    std::size_t length = end != nullptr ? static_cast<std::size_t>(end - path) : std::strlen(path);
    if (holds_program(path, length, name)) return true;
    if (end == nullptr) return false;
    path = end + 1;
  }
}

// Runs `/bin/sh -c command` as the launcher's job (line_job.h) and waits
// until it has ended; the terminal is then handed back as the launcher
// found it, whatever the command did to it.
CommandEnd PosixCommands::run_command(const char* command, const char* directory,
                                    std::size_t directory_length, unsigned time_limit) {
  CommandEnd end;
  hold_.take_held_stop();
  if (!hold_.holding()) terminal_.release();
  std::string path;
  if (!line_path_entry(directory, directory_length, path)) {
    end.started = false;
    return end;
  }
  std::vector<char*> environment = line_environment(path, hold_.holding());
  int error = 0;
  {
    LineJob job(TerminalSession::the(), hold_.holding() ? JobModes::held : JobModes::handed_back);
    error = job.start(interpreter_, command, environment.data());
    if (error == 0 && time_limit == 0) {
      job.wait();
    } else if (error == 0 && !job.wait(monotonic_ns() + time_limit * kSecondNs)) {
      // Its time is up: SIGTERM, then SIGKILL for what is still there. What
      // has left the job's group is neither signalled nor waited for.
      end.cut_short = true;
      job.send(SIGTERM);
      if (!job.wait(monotonic_ns() + kGraceNs)) {
        job.send(SIGKILL);
        job.wait(monotonic_ns() + kGraceNs);
      }
    }
    end.signal = job.ending_signal();
    end.status = job.status();
  }
  remove_link();
  if (error != 0) {
    char what[96];
    std::snprintf(what, sizeof what, "cannot start %s", interpreter_);
    report(what, std::strerror(error));
    end.started = false;
  }
  return end;
}

void PosixCommands::end_by_signal(int signal) { kv::end_by_signal(signal); }

}  // namespace kv::launcher
