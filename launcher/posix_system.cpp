#include "launcher/posix_system.h"

#include "launcher/line_job.h"
#include "toolkit/posix/monotonic_clock.h"
#include "toolkit/text/quote.h"
#include "toolkit/posix/descriptors.h"
#include "toolkit/posix/signals.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kv::launcher {
namespace {

static_assert(kOwnPathBytes >= PATH_MAX, "the own path must fit whole");

constexpr std::int64_t kSecondNs = 1'000'000'000;
// How long a line whose time is up has after SIGTERM, and after SIGKILL.
constexpr std::int64_t kGraceNs = 2 * kSecondNs;

// The longest single environment string the kernel passes to a program.
constexpr std::size_t kMostEnvironmentString = 32 * 4096;

// A private directory holding one link to the launcher's directory, for a
// directory whose name holds ":" and so cannot be a PATH entry itself.
char link_directory[kOwnPathBytes];
char link_path[kOwnPathBytes + 8];

// The name the launcher's messages go under (PosixSetup::name).
const char* message_name = "launcher";

void report(const char* what, const char* detail) {
  std::fprintf(stderr, "%s: %s: %s\n", message_name, what, detail);
}

// Makes <tmp>/kv-launcher-XXXXXX/dir, a link to `directory`, and returns
// the link's path, or nullptr (reported) when it cannot be made. The
// temporary directory is $TMPDIR when that is an absolute path without ":".
const char* link_to(const char* directory, std::size_t length) {
  const char* base = std::getenv("TMPDIR");
  if (base == nullptr || base[0] != '/' || std::strchr(base, ':') != nullptr ||
      std::strlen(base) > 256) {
    base = "/tmp";
  }
  std::snprintf(link_directory, sizeof link_directory, "%s/kv-launcher-XXXXXX", base);
  if (mkdtemp(link_directory) == nullptr) {
    report("cannot make a directory for the link to its own directory", std::strerror(errno));
    link_directory[0] = '\0';
    return nullptr;
  }
  std::snprintf(link_path, sizeof link_path, "%s/dir", link_directory);
  char target[kOwnPathBytes];
  std::memcpy(target, directory, length);
  target[length] = '\0';
  if (symlink(target, link_path) != 0) {
    report("cannot link to its own directory", std::strerror(errno));
    rmdir(link_directory);
    link_directory[0] = '\0';
    return nullptr;
  }
  return link_path;
}

void remove_link() {
  if (link_directory[0] == '\0') return;
  unlink(link_path);
  rmdir(link_directory);
  link_directory[0] = '\0';
}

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

// The "PATH=..." of a line: the launcher's directory (without its trailing
// "/", unless it is the root) before `path_after`; empty for no directory,
// when the line gets PATH as the launcher has it. A directory holding ":"
// goes in through a link of a name without one. False (reported) when that
// link cannot be made or the entry is too long for the kernel to pass on:
// the command must not find a same-named program elsewhere in place of a
// sibling.
bool line_path_entry(const char* directory, std::size_t length, const std::string& path_after,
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
  if (sizeof kPathName + length + 1 + path_after.size() > kMostEnvironmentString) {
    report("cannot put its own directory first in PATH", "PATH is too long");
    remove_link();
    return false;
  }
  entry.append(kPathName).append(directory, length).append(1, ':').append(path_after);
  return true;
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

// `bytes` quoted as `how` says.
std::string quoted(const std::string& bytes, Quoting how) {
  std::string out(quoted_capacity(bytes.size()), '\0');
  out.resize(quote_text(bytes.data(), bytes.size(), how, out.data(), out.size()));
  return out;
}

// A user or a group for people: its name and number, or the number alone
// when the system knows no name for it.
std::string user_named(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  std::string number = "uid " + std::to_string(uid);
  return entry != nullptr ? quoted(entry->pw_name, Quoting::terminal) + " (" + number + ")"
                          : number;
}
std::string group_named(gid_t gid) {
  const group* entry = getgrgid(gid);
  std::string number = "gid " + std::to_string(gid);
  return entry != nullptr ? quoted(entry->gr_name, Quoting::terminal) + " (" + number + ")"
                          : number;
}

// True when `gid` is the private group of the user `owner`, the one a
// umask of 002 trusts with a file: the owner's primary group, bearing the
// owner's name, listing no member but the owner.
bool private_group(gid_t gid, uid_t owner) {
  const passwd* user = getpwuid(owner);
  if (user == nullptr || user->pw_gid != gid) return false;
  const std::string name = user->pw_name;
  const group* entry = getgrgid(gid);
  if (entry == nullptr || name != entry->gr_name) return false;
  for (char** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (name != *member) return false;
  }
  return true;
}

// Why a user other than the one the launcher runs as or root could change
// what `info` describes, `shown` as the words name it ("it", "its
// directory /x") and `path` its path: an owner who is another user, a
// write bit for others, or one for a group that is not the owner's private
// group. In a directory with the sticky bit the write bits let others add
// names only, never remove or rename one they do not own. Empty when
// nobody else could.
std::string outside_change(const struct stat& info, const std::string& shown,
                           const std::string& path) {
  if (info.st_uid != geteuid() && info.st_uid != 0) {
    return shown + " is owned by " + user_named(info.st_uid) +
           ", neither the user the launcher runs as nor root";
  }
  if (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0) return "";
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  const std::string mend = "; chmod go-w " + quoted(path, Quoting::shell) + " mends that";
  if ((info.st_mode & S_IWOTH) != 0) {
    return "anyone can write " + shown + " (mode " + mode + ")" + mend;
  }
  if ((info.st_mode & S_IWGRP) != 0 && !private_group(info.st_gid, info.st_uid)) {
    return "group " + group_named(info.st_gid) + " can write " + shown + " (mode " + mode +
           "), and it is not its owner's private group" + mend;
  }
  return "";
}

// The directory that holds `path`'s last name, as written: "." for none.
std::string directory_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  while (slash > 0 && path[slash - 1] == '/') --slash;
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

PosixSystem::PosixSystem(MessageTerminal& terminal, PosixSetup setup)
    : terminal_(terminal), setup_(setup), path_after_(take_path_after()) {
  message_name = setup.name;
}

PosixSystem::~PosixSystem() { close_table(); }

void PosixSystem::set_problem(const char* what, int error) {
  std::snprintf(problem_, sizeof problem_, "%s%s%s", what != nullptr ? what : "",
                what != nullptr ? ": " : "", std::strerror(error));
}

// The link the system keeps to the running executable; without it (no
// /proc, or a path too long for it), argv[0] when it names a file by a
// path, resolved. Never the current directory by itself.
std::size_t PosixSystem::own_path(char* buffer, std::size_t capacity) {
  if (capacity == 0) return 0;
  buffer[0] = '\0';
  ssize_t n = readlink(setup_.own_link, buffer, capacity);
  if (n > 0 && static_cast<std::size_t>(n) < capacity) {
    buffer[n] = '\0';
    return static_cast<std::size_t>(n);
  }
  int link_error = n < 0 ? errno : ENAMETOOLONG;
  const char* name = setup_.program_name;
  if (name == nullptr || std::strchr(name, '/') == nullptr) {
    std::snprintf(problem_, sizeof problem_, "%s: %s, and its name holds no \"/\"",
                  setup_.own_link, std::strerror(link_error));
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
    std::snprintf(problem_, sizeof problem_, "%s: %s; %s: %s", setup_.own_link,
                  std::strerror(link_error), shown, std::strerror(error));
    buffer[0] = '\0';
    return 0;
  }
  std::size_t length = std::strlen(resolved);
  if (length >= capacity) {
    set_problem(setup_.own_link, ENAMETOOLONG);
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, resolved, length + 1);
  return length;
}

// Without blocking, so that a FIFO cannot hold the launcher in open(); only
// a regular file (or a link to one) is a table.
bool PosixSystem::open_table(const char* path) {
  take_held_stop();
  close_table();
  do {
    table_ = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (table_ < 0 && errno == EINTR);
  if (table_ < 0) {
    set_problem(nullptr, errno);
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

// The open file itself, by its descriptor; then, as sshd's StrictModes
// does, every directory from the one that holds it up to the root, by its
// real path; and where the table is reached through a link, the link and
// the directory it stands in, whose writers could point it elsewhere.
const char* PosixSystem::others_can_change(const char* path) {
  doubt_.clear();
  struct stat info {};
  if (table_ < 0 || fstat(table_, &info) != 0) {
    doubt_ = "it cannot be looked at";
    return doubt_.c_str();
  }
  doubt_ = outside_change(info, "it", path);
  if (!doubt_.empty()) return doubt_.c_str();
  auto directory_doubt = [this](const std::string& directory) {
    struct stat about {};
    if (stat(directory.c_str(), &about) != 0) {
      doubt_ = "its directory " + quoted(directory, Quoting::terminal) + " cannot be looked at: " +
               std::strerror(errno);
    } else {
      doubt_ = outside_change(about, "its directory " + quoted(directory, Quoting::terminal),
                              directory);
    }
    return !doubt_.empty();
  };
  struct stat link {};
  if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
    const std::string named = directory_of(path);
    if (link.st_uid != geteuid() && link.st_uid != 0) {
      doubt_ = "the link " + quoted(path, Quoting::terminal) + " to it is owned by " +
               user_named(link.st_uid) + ", neither the user the launcher runs as nor root";
      return doubt_.c_str();
    }
    if (directory_doubt(named)) return doubt_.c_str();
  }
  char real[PATH_MAX];
  if (realpath(path, real) == nullptr) {
    doubt_ = std::string("its real path cannot be found: ") + std::strerror(errno);
    return doubt_.c_str();
  }
  for (std::string directory = directory_of(real);; directory = directory_of(directory)) {
    if (directory_doubt(directory)) return doubt_.c_str();
    if (directory == "/") break;
  }
  return nullptr;
}

void PosixSystem::close_table() {
  if (table_ < 0) return;
  close(table_);
  table_ = -1;
}

long PosixSystem::read_bytes(char* buffer, std::size_t capacity) {
  if (table_ < 0) return -1;
  take_held_stop();
  for (;;) {
    ssize_t n = read(table_, buffer, capacity);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) {  // an I/O error
      set_problem(nullptr, errno);
      return -1;
    }
  }
}

bool PosixSystem::rewind() {
  take_held_stop();
  return table_ >= 0 && lseek(table_, 0, SEEK_SET) == 0;
}

bool PosixSystem::write_output(const char* bytes, std::size_t count) {
  return write_to(STDOUT_FILENO, bytes, count);
}

bool PosixSystem::write_error(const char* bytes, std::size_t count) {
  return write_to(STDERR_FILENO, bytes, count);
}

// After the terminal host has handed the terminal back, so that a line
// feed starts a new line.
bool PosixSystem::write_to(int fd, const char* bytes, std::size_t count) {
  terminal_.release();
  errno = 0;
  if (write_all(fd, bytes, count)) return true;
  set_problem(nullptr, errno != 0 ? errno : EIO);
  return false;
}

bool PosixSystem::program_found(const char* name, const char* directory,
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
CommandEnd PosixSystem::run_command(const char* command, const char* directory,
                                    std::size_t directory_length, unsigned time_limit) {
  CommandEnd end;
  take_held_stop();
  if (!holding_) terminal_.release();
  std::string path;
  if (!line_path_entry(directory, directory_length, path_after_, path)) {
    end.started = false;
    return end;
  }
  std::vector<char*> environment = line_environment(path, holding_);
  int error = 0;
  {
    LineJob job(TerminalSession::the(), holding_);
    error = job.start(setup_.interpreter, command, environment.data());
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
    std::snprintf(what, sizeof what, "cannot start %s", setup_.interpreter);
    report(what, std::strerror(error));
    end.started = false;
  }
  return end;
}

// The signals a job's wait passes on are blocked for the whole hold, as
// during each job: one that comes between two turns waits for the next
// job's wait, which passes it on. SIGINT and SIGQUIT, which each job
// ignores, are blocked too (not ignored, which the lines would inherit).
// So are the stop signals, looked for at each step between two jobs
// (take_held_stop) and taken by a job's wait while it has the terminal.
void PosixSystem::hold_terminal() {
  if (holding_) return;
  holding_ = true;
  struct sigaction child_default {};
  child_default.sa_handler = SIG_DFL;
  sigemptyset(&child_default.sa_mask);
  sigaction(SIGCHLD, &child_default, &old_child_);  // children are reaped by the waits
  sigemptyset(&held_signals_);
  add_passed_on_signals(held_signals_);
  for (int signal : {SIGCHLD, SIGINT, SIGQUIT}) sigaddset(&held_signals_, signal);
  sigemptyset(&held_stops_);
  for (int signal : kStopSignals) {
    if (!signal_ignored(signal)) sigaddset(&held_stops_, signal);
  }
  sigset_t held;
  sigemptyset(&held);
  sigorset(&held, &held_signals_, &held_stops_);
  sigprocmask(SIG_BLOCK, &held, &old_mask_);
  terminal_.hold_keyboard();
}

// A stop that came between two turns of a cycle (while the table is read,
// or still waiting when a line ended) stops the launcher as a stop during
// a turn does: the terminal handed back first, the held modes taken again
// once it goes on.
void PosixSystem::take_held_stop() {
  if (!holding_) return;
  timespec now{};
  for (int signal; (signal = sigtimedwait(&held_stops_, nullptr, &now)) > 0;) {
    terminal_.stop_holding(signal);
  }
}

// The session's stop (terminal_session.h) ends the hold. A signal that
// came after the last job's wait ends the launcher now, as it would have
// then; a stop still waiting stops it once the terminal is handed back.
void PosixSystem::hand_back_terminal(bool own_end) {
  if (!holding_) return;
  holding_ = false;
  terminal_.release(own_end ? Ending::own : Ending::cut_off);
  int ending = 0;
  timespec now{};
  for (int signal; (signal = sigtimedwait(&held_signals_, nullptr, &now)) > 0;) {
    bool passed_on = signal != SIGCHLD && signal != SIGINT && signal != SIGQUIT;
    if (passed_on && ending == 0) ending = signal;
  }
  sigaction(SIGCHLD, &old_child_, nullptr);
  sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
  if (ending != 0) kv::end_by_signal(ending);
}

void PosixSystem::end_by_signal(int signal) { kv::end_by_signal(signal); }

const char* PosixSystem::variable(const char* name) { return std::getenv(name); }

const char* PosixSystem::password_home() {
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr ? entry->pw_dir : nullptr;
}

bool PosixSystem::path_taken(const char* path) {
  struct stat info {};
  return lstat(path, &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool PosixSystem::output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace kv::launcher
