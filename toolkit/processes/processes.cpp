// The reader of /proc: one process's stat, and the walk over all of them.
#include "toolkit/processes/processes.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace kv {

// The fields that follow the command name, which may itself hold spaces
// and parentheses: after its last ')'.
bool read_process_stat(pid_t pid, ProcessStat& stat) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  // Keeps the last ')' seen: in "7 (a) Z 1 (b) S 1 7 7" the state is then S, not the Z inside the
  // name.
  const char* name_end = nullptr;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == ')') name_end = c;
  }
  int parent = 0, group = 0, session = 0;
  if (name_end == nullptr ||
      std::sscanf(name_end + 1, " %c %d %d %d", &stat.state, &parent, &group, &session) != 4) {
    return false;
  }
  stat.parent = parent;
  stat.group = group;
  stat.session = session;
  return true;
}

bool visit_processes(bool (*visit)(pid_t, const ProcessStat&, void*), void* context) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    ProcessStat stat;
    if (!read_process_stat(static_cast<pid_t>(pid), stat)) continue;
    if (!visit(static_cast<pid_t>(pid), stat, context)) break;
  }
  closedir(proc);
  return true;
}

}  // namespace kv
