// The host for the real programs: a POSIX terminal on standard input and
// output, with the pace of the period machine kept by sleeping.
#pragma once

#include <cstdint>

#include "toolkit/services/host.h"
#include "toolkit/terminal/output_stream.h"

namespace kv {

enum class TerminalRole {
  display,   // keyboard mode and autowrap off from start to end
  launcher,  // keyboard mode only once it writes or asks for a key
};

struct TerminalSettings {
  double pace = 1.0;  // scales every nominal cost; 0 turns pacing off
  bool utf8 = true;   // convert the Shift-JIS stream to UTF-8
};

// Reads KV_PACE and KV_ENCODING (falling back on the locale's codeset).
// A value it cannot use is reported once on standard error and ignored.
TerminalSettings settings_from_environment();

class PosixTerminal final : public Host {
 public:
  PosixTerminal(TerminalRole role, TerminalSettings settings);
  explicit PosixTerminal(TerminalRole role) : PosixTerminal(role, settings_from_environment()) {}
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  void write(const char* bytes, std::size_t count) override;
  TimeRecord local_time() override;
  void clock_wait() override;
  bool key_waiting() override;
  int read_key() override;
  void busy_delay(unsigned count) override;

  // Writes what is gathered and hands the terminal back as it was found;
  // the launcher does this before it starts a command.
  void release();

 private:
  void enter();
  void charge(std::int64_t nominal_ns);
  bool catch_up();
  bool wait_for_input(std::int64_t timeout_ns);
  bool poll_input();
  void take_rest_of_key(unsigned char first);

  TerminalRole role_;
  TerminalSettings settings_;
  OutputStream out_;
  bool entered_ = false;
  bool input_wakes_ = false;  // standard input can be slept on with poll
  bool key_seen_ = false;     // a key (or the end of input) is known to wait
  bool must_poll_ = true;     // the next key poll looks at the input itself
  std::int64_t virtual_ns_ = 0;      // where the period machine would be now
  std::int64_t quiet_until_ns_ = 0;  // no key had arrived up to this time
};

}  // namespace kv
