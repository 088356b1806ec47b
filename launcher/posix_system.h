// The launcher's system on POSIX: /proc/self/exe (or argv[0]) for its own
// path, the table as a file descriptor, and /bin/sh -c for the command, run
// as the launcher's job (line_job.h), with the terminal handed back as the
// launcher found it.
#pragma once

#include <csignal>
#include <string>

#include "launcher/system.h"
#include "toolkit/host/message_terminal.h"

namespace kv::launcher {

struct PosixSetup {
  const char* name = "launcher";             // the name its messages go under
  const char* program_name = nullptr;        // argv[0]: its own path when the link fails
  const char* interpreter = "/bin/sh";
  const char* own_link = "/proc/self/exe";   // the system's link to the running executable
};

class PosixSystem final : public System {
 public:
  // `terminal` (the messages' host) is released before a command starts
  // and hands the terminal back as it found it after the command. PATH is
  // taken as it is now: every command's PATH is built from it.
  explicit PosixSystem(MessageTerminal& terminal, PosixSetup setup = {});
  ~PosixSystem() override;
  PosixSystem(const PosixSystem&) = delete;
  PosixSystem& operator=(const PosixSystem&) = delete;

  std::size_t own_path(char* buffer, std::size_t capacity) override;
  bool open_table(const char* path) override;
  void close_table() override;
  const char* others_can_change(const char* path) override;
  long read_bytes(char* buffer, std::size_t capacity) override;
  bool rewind() override;
  const char* problem() override { return problem_; }
  bool write_output(const char* bytes, std::size_t count) override;
  bool write_error(const char* bytes, std::size_t count) override;
  bool program_found(const char* name, const char* directory,
                     std::size_t directory_length) override;
  CommandEnd run_command(const char* command, const char* directory,
                         std::size_t directory_length, unsigned time_limit) override;
  void hold_terminal() override;
  void hand_back_terminal(bool own_end) override;
  void end_by_signal(int signal) override;
  const char* variable(const char* name) override;
  const char* password_home() override;
  bool path_taken(const char* path) override;
  bool output_is_terminal() override;
  bool terminal_takes_escapes() override { return terminal_.takes_escapes(); }

 private:
  void set_problem(const char* what, int error);
  void take_held_stop();
  bool write_to(int fd, const char* bytes, std::size_t count);

  MessageTerminal& terminal_;
  PosixSetup setup_;
  bool holding_ = false;
  sigset_t held_signals_;   // blocked while holding: taken by the next job's wait
  sigset_t held_stops_;     // blocked while holding: acted on between the jobs
  sigset_t old_mask_;
  struct sigaction old_child_ {};
  std::string path_after_;  // what follows the launcher's directory in each line's PATH
  int table_ = -1;
  char problem_[160] = "";
  std::string doubt_;       // what others_can_change() last found
};

}  // namespace kv::launcher
