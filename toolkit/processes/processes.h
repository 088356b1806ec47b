// The processes of the system as /proc lists them, read only where the
// system tells nothing else: whether a running display program's group is
// orphaned, and the processes of a command a program runs that share its
// group.
#pragma once

#include <sys/types.h>
#include <type_traits>

namespace kv {

// What /proc/<pid>/stat tells of a process.
struct ProcessStat {
  char state = '?';  // 'Z' for a zombie, 'T' when stopped
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
};
// Reads it for `pid`; false when there is no such process (or no /proc).
bool read_process_stat(pid_t pid, ProcessStat& stat);
// Calls `visit(pid, stat, context)` for every process /proc lists that can
// still be read, until `visit` returns false. False when /proc cannot be
// read.
bool visit_processes(bool (*visit)(pid_t, const ProcessStat&, void*), void* context);
// The same with any callable `visit(pid, stat)` returning bool.
template <typename Visit>
bool for_each_process(Visit&& visit) {
  return visit_processes(
      [](pid_t pid, const ProcessStat& stat, void* context) {
        return (*static_cast<std::remove_reference_t<Visit>*>(context))(pid, stat);
      },
      &visit);
}

}  // namespace kv
