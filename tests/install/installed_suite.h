// The suite installed into a temporary prefix, as `make install` puts it
// there, removed again when the object goes.
#pragma once

#include <string>
#include <vector>

#include "harness/shell.h"

namespace kv::testing {

class InstalledSuite {
 public:
  // Runs `cmake --install` of this build into a fresh temporary prefix;
  // installed() tells whether that worked, and log() what it said.
  InstalledSuite();
  ~InstalledSuite();
  InstalledSuite(const InstalledSuite&) = delete;
  InstalledSuite& operator=(const InstalledSuite&) = delete;

  bool installed() const { return installed_; }
  const std::string& log() const { return log_; }
  const std::string& prefix() const { return prefix_; }
  // <prefix>/bin, where the links a user starts are.
  std::string bin_dir() const;
  // <bin_dir>/kv-<name>, the link a user starts.
  std::string command(const std::string& name) const;
  // The directory that holds the programs and their table.
  std::string program_dir() const;
  std::string man_page(const std::string& name) const;
  // The overview page, kv-screen-suite(7).
  std::string overview_page() const;

 private:
  std::string prefix_;
  std::string log_;
  bool installed_ = false;
};

// The launcher and every display program of the build, as installed.
std::vector<std::string> installed_programs();

// A long option as a command's --help lists it: a line that starts with
// "  -x, --name" or "      --name", and after the name "=VALUE" or " VALUE"
// when it takes one.
struct HelpOption {
  std::string name;  // "--pace"
  bool takes_value;
};
std::vector<HelpOption> help_options(const std::string& command);

}  // namespace kv::testing
