#include "launcher/posix_trust.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/text/quote.h"

namespace kv::launcher {
namespace {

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

// The open file itself, by its descriptor; then, as sshd's StrictModes
// does, every directory from the one that holds it up to the root, by its
// real path; and where the table is reached through a link, the link and
// the directory it stands in, whose writers could point it elsewhere.
std::string others_can_change(int table, const char* path) {
  std::string doubt;
  struct stat info {};
  if (table < 0 || fstat(table, &info) != 0) return "it cannot be looked at";
  doubt = outside_change(info, "it", path);
  if (!doubt.empty()) return doubt;
  auto directory_doubt = [&doubt](const std::string& directory) {
    struct stat about {};
    if (stat(directory.c_str(), &about) != 0) {
      const int error = errno;
      doubt = "its directory " + quoted(directory, Quoting::terminal) + " cannot be looked at: " +
               std::strerror(error);
    } else {
      doubt = outside_change(about, "its directory " + quoted(directory, Quoting::terminal),
                              directory);
    }
    return !doubt.empty();
  };
  struct stat link {};
  if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
    const std::string named = directory_of(path);
    if (link.st_uid != geteuid() && link.st_uid != 0) {
      doubt = "the link " + quoted(path, Quoting::terminal) + " to it is owned by " +
               user_named(link.st_uid) + ", neither the user the launcher runs as nor root";
      return doubt;
    }
    if (directory_doubt(named)) return doubt;
  }
  char real[PATH_MAX];
  if (realpath(path, real) == nullptr) {
    const int error = errno;
    doubt = std::string("its real path cannot be found: ") + std::strerror(error);
    return doubt;
  }
  for (std::string directory = directory_of(real);; directory = directory_of(directory)) {
    if (directory_doubt(directory)) return doubt;
    if (directory == "/") break;
  }
  return "";
}

}  // namespace kv::launcher
