// Runs a built program on a real pseudo-terminal (80 by 24 unless asked
// otherwise; it can be resized while the program runs): type keys,
// read what it wrote, send signals, hang up, and compare the terminal's
// modes before and after; for the benchmark, time it and collect what the
// kernel knows of its cost. The one place that opens a pseudo-terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include <ctime>

namespace kv::testing {

// The directory of the built programs (KV_BIN_DIR, set by the build).
std::string bin_dir();

struct PtyOptions {
  std::vector<std::string> arguments;    // after the program's own name
  // NAME=value, each in place of the clean set's entry of that name (the
  // clean set: PATH=/usr/bin:/bin, HOME=/tmp, LANG=C.UTF-8, TERM=xterm,
  // XDG_CONFIG_HOME=/nonexistent) or added to it.
  std::vector<std::string> environment;
  std::vector<std::string> unset;        // names left out of the clean set ("TERM")
  // The program's whole environment, in place of the clean set, of
  // `environment` and `unset` and of our ASAN_OPTIONS: a run as a user
  // would start it, for the benchmark.
  std::optional<std::vector<std::string>> whole_environment;
  std::string directory;                 // working directory ("" keeps ours)
  std::string typed_ahead;               // typed before the program starts
  // Run the program as a job of a tiny shell that stays the session leader,
  // so that job-control signals (SIGTSTP) stop it as they would under a shell.
  bool as_job = false;
  // As a job, started in the background (`program &`); foreground() brings it
  // to the foreground as `fg` does.
  bool in_background = false;
  // As a job: like an interactive shell, take the terminal back and set its
  // modes as they were before the start whenever the job stops; foreground()
  // gives it back.
  bool shell_takes_terminal = false;
  int rows = 24;
  int columns = 80;
  // Standard output: "" the terminal; "closed"; "pipe", a pipe whose
  // reading end the session holds (read_output_pipe, close_output_pipe);
  // else a path opened for writing ("/dev/full").
  std::string standard_output;
  // Standard error: "" a pipe the session holds (errors()); else a path
  // opened for writing ("/dev/null").
  std::string standard_error;
};

class PtySession {
 public:
  PtySession(const std::string& program, const PtyOptions& options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types the keys; returns the time (monotonic_ns()) just before they were
  // written.
  std::int64_t type(std::string_view keys);
  // Reads output until `done` holds for all output so far or the time runs out.
  bool read_until(const std::function<bool(const std::string&)>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Reads output until `state` holds, looking at it every few milliseconds
  // whether or not anything arrives: for a sign the output does not carry
  // (the terminal's modes, a process's state in /proc). False on time-out.
  bool read_until_state(const std::function<bool()>& state,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Reads everything the program has written so far, without waiting for
  // more (wait() and wait_unread() do so once it has ended).
  void drain();
  // Reads whatever arrives during `span`.
  void read_for(std::chrono::milliseconds span);
  const std::string& output() const { return output_; }

  // Waits for the program to end; its wait status, or nothing on time-out.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits for the program to end without reading its output meanwhile, as a
  // terminal that has stopped reading; what it wrote is read afterwards.
  std::optional<int> wait_unread(std::chrono::milliseconds limit);
  // Reads at most `bytes_per_second` for `span`, as a slow terminal (a
  // 9600-baud line) takes the program's output.
  void read_slowly(int bytes_per_second, std::chrono::milliseconds span);
  // Waits for the program to end while reading as slowly; its wait status,
  // or nothing on time-out.
  std::optional<int> wait_reading_slowly(int bytes_per_second, std::chrono::milliseconds limit);
  // Sends a signal to the program (as a job: to its process group).
  void send_signal(int signal);
  // As a job: the shell gives it the terminal and continues it (`fg`), or
  // takes the terminal back and leaves it running in the background.
  void foreground();
  void background();
  // Closes the terminal's master side: the program's terminal goes away.
  void hang_up();
  // Gives the terminal a new size; the kernel sends SIGWINCH to the
  // terminal's foreground process group, as a terminal window does.
  void resize(int rows, int columns);

  // The terminal's modes as they were before the program started, and now.
  const termios& modes_before() const { return before_; }
  termios modes_now() const;
  // Waits until `count` typed bytes wait in the terminal's input queue:
  // typing only hands them to the kernel, which queues them a moment later.
  bool input_queued(int count);
  // Waits, reading output meanwhile, until the program has read everything
  // typed (the terminal's input queue is empty).
  bool input_read(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The terminal's foreground process group.
  pid_t foreground_group() const;
  // Input that was typed and is still waiting to be read.
  std::string unread_input();
  // The program's standard error.
  std::string errors();
  // With standard output a pipe: reads up to `bytes` from it, waiting up to
  // `limit` for them; closes its reading end (the reader has gone); the
  // bytes that wait in it, unread.
  std::string read_output_pipe(std::size_t bytes,
                               std::chrono::milliseconds limit = std::chrono::seconds(10));
  void close_output_pipe();
  int output_pipe_queued() const;
  pid_t pid() const { return pid_; }
  // The program itself (as a job, the shell's child; otherwise pid()).
  pid_t program_pid() const { return job_ > 0 ? job_ : pid_; }

  // For the benchmark, on the monotonic clock (monotonic_ns()), deadlines
  // and answers in nanoseconds: the end of the program is seen as it
  // happens, and each wait says when what it waited for came.
  // The time just before the program was started, and the time its end was
  // seen (-1 while it runs).
  std::int64_t start_ns() const { return start_ns_; }
  std::int64_t end_ns() const { return end_ns_; }
  // Reads output until `until_ns` or until the program has ended.
  void drain_until(std::int64_t until_ns);
  // Reads output until `text` has appeared in it, the program has ended or
  // `until_ns` passes; returns the time the text was seen, or -1.
  std::int64_t drain_until_seen(const std::string& text, std::int64_t until_ns);
  // Waits (draining) until the program ends or `until_ns` passes; returns the
  // time its end was seen, or -1.
  std::int64_t wait_end(std::int64_t until_ns);
  // Ends the program by force if it still runs, then collects it.
  void finish();
  // Write calls made so far (/proc/<pid>/io syscw), or -1.
  std::int64_t write_calls() const;
  // Peak resident memory in KiB so far (/proc/<pid>/status VmHWM), or -1.
  std::int64_t peak_resident_kib() const;
  // Once collected: the CPU time (user and system) the program used, in ns.
  std::int64_t cpu_ns() const;

 private:
  enum class Meanwhile { read, unread };
  std::optional<int> wait_for_end(std::chrono::milliseconds limit, Meanwhile meanwhile);
  // Collects the program if it has ended (`block`: waits for its end);
  // true once it is collected.
  bool reap(bool block);
  // Waits up to `timeout_ms` for output or the program's end and takes what
  // came; false once nothing more can come.
  bool read_some(int timeout_ms);

  int master_ = -1;
  int slave_ = -1;
  int error_pipe_ = -1;
  int output_pipe_ = -1;
  int pidfd_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  rusage usage_{};
  bool as_job_ = false;
  pid_t job_ = -1;
  std::int64_t start_ns_ = 0;
  std::int64_t end_ns_ = -1;
  termios before_{};
  std::string output_;
};

// What the terminal host sends around a display program's own bytes: at
// the start autowrap off, cursor hidden, attributes reset and a black
// background (with --background=terminal the reset alone); on every way
// out the hand-back, autowrap on, attributes reset and cursor shown. After
// it a key or an orderly signal (not a hang-up, nor a fault's signal)
// leaves the clean screen, the screen cleared and the cursor home, or with
// --keep-screen the last frame, the cursor at the start of the terminal's
// last row. The launcher hands the terminal back too, after the line it
// runs; in a cycle once, at its end, with the clean screen (or the
// keep-screen end) after it.
inline constexpr std::string_view kHostStart = "\x1b[?7l\x1b[?25l\x1b[0;40m";
inline constexpr std::string_view kHostStartOwnBackground = "\x1b[?7l\x1b[?25l\x1b[0m";
inline constexpr std::string_view kHostHandBack = "\x1b[?7h\x1b[0m\x1b[?25h";
inline constexpr std::string_view kHostCleanScreen = "\x1b[2J\x1b[H";
// The keep-screen end on a terminal of `rows` rows.
inline std::string host_keep_screen_end(int rows) { return "\x1b[" + std::to_string(rows) + ";1H"; }
// A program's clear as the terminal receives it: the host homes the cursor
// after every clear, as the period console did.
inline constexpr std::string_view kHostClear = "\x1b[2J\x1b[H";

// `out` without the host's start before a display program's bytes and its
// hand-back (and clean screen) after them.
std::string without_host_framing(std::string_view out);
// What the program itself wrote, as the scripted host records it: `out`
// without the host's framing, and each host_clear back to the program's
// own clear.
std::string program_bytes(std::string_view out);

// The start of the clock fast_clock() gives a program: 2027-01-01 12:00:00 UTC.
inline constexpr std::time_t kFastClockStart = 1'798'804'800;
// Environment entries (for PtyOptions::environment) that run a program on a
// clock of its own, through libfaketime, that starts at kFastClockStart and
// steps on almost two seconds at each reading: its whole-second waits end at
// once, the bytes it sends are those of a run from that start. Empty when
// the build found no libfaketime: the program then takes the real seconds.
std::vector<std::string> fast_clock();

// True when a wait status shows that the program exited with `code`, or
// that `signal` ended it (nothing: it did not end in time).
bool exited_with(const std::optional<int>& status, int code);
bool ended_by(const std::optional<int>& status, int signal);

// Waits up to `limit` for the child `pid` to end: its wait status, or
// nothing when it was still running, in which case it is killed and reaped.
std::optional<int> wait_or_kill(pid_t pid, std::chrono::milliseconds limit);

// The state letter of a process from /proc/<pid>/stat ('T' when stopped,
// '?' when there is no such process).
char process_state(pid_t pid);

// True when the two sets of terminal modes are the same in every field.
bool same_modes(const termios& a, const termios& b);

}  // namespace kv::testing
