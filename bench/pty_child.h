// A program run on a pseudo-terminal of its own for the benchmark: its output
// is drained and counted, a key can be typed at a known moment, and what the
// kernel knows about it (write calls, peak memory, CPU time) is collected.
#pragma once

#include <cstdint>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace kv::bench {

// Nanoseconds on the monotonic clock.
std::int64_t now_ns();

class PtyChild {
 public:
  // Starts `program` with `arguments` and exactly `environment` on a new
  // terminal of rows x columns, as the leader of its own session.
  PtyChild(const std::string& program, const std::vector<std::string>& arguments,
           const std::vector<std::string>& environment, int rows = 24, int columns = 80);
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  bool started() const { return pid_ > 0; }
  // Reads output until `until_ns` or until the program has ended.
  void drain_until(std::int64_t until_ns);
  // Reads output until `text` has appeared in it, the program has ended or
  // `until_ns` passes; returns the time the text was seen, or -1.
  std::int64_t drain_until_seen(const std::string& text, std::int64_t until_ns);
  // Types the keys; returns the time just before they were written.
  std::int64_t type(const std::string& keys);
  // Waits (draining) until the program ends or `until_ns` passes; returns the
  // time its end was seen, or -1.
  std::int64_t wait_end(std::int64_t until_ns);
  // Ends the program by force if it still runs, then collects it.
  void finish();

  // Write calls made so far (/proc/<pid>/io syscw), or -1.
  std::int64_t write_calls() const;
  // Peak resident memory in KiB so far (/proc/<pid>/status VmHWM), or -1.
  std::int64_t peak_resident_kib() const;

  std::int64_t start_ns() const { return start_ns_; }
  std::int64_t end_ns() const { return end_ns_; }
  const std::string& output() const { return output_; }
  // After finish(): the CPU time (user and system) the program used, in ns.
  std::int64_t cpu_ns() const;
  int status() const { return status_; }

 private:
  bool read_some(int timeout_ms);

  int master_ = -1;
  int pidfd_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  rusage usage_{};
  std::int64_t start_ns_ = 0;
  std::int64_t end_ns_ = -1;
  std::string output_;
};

}  // namespace kv::bench
