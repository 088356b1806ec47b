/*
 * Installs the build into a fresh temporary directory through the shell and derives each path from
 * that one prefix. The constructor does the work; the path methods only join strings and don't
 * look at the disk.
 */
#include "tests/install/installed_suite.h"

#include "display_programs.h"

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace kv::testing {

InstalledSuite::InstalledSuite() {
  std::string pattern = std::filesystem::temp_directory_path() / "kv-install-XXXXXX";
  // mkdtemp fills in the X's inside the string itself, so prefix_ can take the name only
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  prefix_ = pattern;
  std::string command = std::string("'") + KV_CMAKE_COMMAND + "' --install '" + KV_BUILD_DIR +
                        "' --prefix '" + prefix_ + "' 2>&1";
  ShellRun install = run_shell(command);
  log_ = install.out;
  // A failed install doesn't throw, so check installed() before using a path.
  installed_ = install.status == 0;
}

InstalledSuite::~InstalledSuite() {
  // With an error_code, remove_all reports a failed removal instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(prefix_, ignored);
}

std::string InstalledSuite::bin_dir() const { return prefix_ + "/" + KV_INSTALL_BINDIR; }

std::string InstalledSuite::command(const std::string& name) const {
  return bin_dir() + "/kv-" + name;
}

std::string InstalledSuite::program_dir() const { return prefix_ + "/" + KV_PROGRAM_DIR; }

std::string InstalledSuite::man_page(const std::string& name) const {
  return prefix_ + "/" + KV_INSTALL_MANDIR + "/man6/kv-" + name + ".6";
}

std::string InstalledSuite::overview_page() const {
  return prefix_ + "/" + KV_INSTALL_MANDIR + "/man7/kv-screen-suite.7";
}

std::vector<std::string> installed_programs() {
  std::vector<std::string> names = {"launcher"};
  for (const DisplayProgram& program : display_programs) names.push_back(program.name);
  return names;
}

std::vector<HelpOption> help_options(const std::string& command) {
  std::vector<HelpOption> options;
  std::istringstream lines(run_shell("'" + command + "' --help").out);
  // "  -p, --pace=N" gives "--pace" and a matched "=N"; in "      --help  Show" a second blank
  // follows the first, so group 2 stays unmatched.
  const std::regex option("^  (?:-., |    )(--[a-z][a-z-]*)([= ][A-Z])?");
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, m, option)) options.push_back({m[1].str(), m[2].matched});
  }
  return options;
}

}  // namespace kv::testing
