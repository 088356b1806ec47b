/*
 * Builds the bytes that paint an invented shell session on a screen of any size. Lines are first
 * gathered as text with colour sequences but no positions: history fills a list from fixed tables,
 * using prompt for the typed commands and listing for the one part whose layout depends on the
 * width. shell_session stacks whole histories until there are enough lines, adds the prompt with
 * the caller's command, and writes the last lines at absolute rows. Nothing is kept between calls,
 * so equal arguments give equal bytes.
 */
#include "tools/pictures/session.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace kv::pictures {
namespace {

// A line of the session: text with colour sequences.
struct Line {
  std::string bytes;
  // Each coloured piece closes with a reset, so its colour cannot run into the next piece; nullptr
  // adds the text as it is. A line therefore holds more bytes than cells: "ls" in green is 2 cells
  // but 11 bytes.
  void add(std::string_view text, const char* colour = nullptr) {
    if (colour != nullptr) bytes += std::string("\x1b[") + colour + "m";
    bytes += text;
    if (colour != nullptr) bytes += "\x1b[0m";
  }
};

// Parameters of the colour sequence, kept as text because add pastes them in: 31 to 36 are the
// normal colours, 90 to 96 bright ones.
constexpr const char* green = "32";
constexpr const char* yellow = "33";
constexpr const char* red = "31";
constexpr const char* cyan = "36";
constexpr const char* magenta = "35";
constexpr const char* bright_blue = "94";
constexpr const char* bright_green = "92";
constexpr const char* bright_cyan = "96";
constexpr const char* bright_black = "90";

Line prompt(std::string_view directory, std::string_view command) {
  Line line;
  line.add("dana@kv", bright_green);
  line.add(":");
  line.add(directory, bright_blue);
  line.add("$ ");
  line.add(command);
  return line;
}

// A directory listing in columns, as `ls` lays one out for the width.
void listing(std::vector<Line>& lines, int columns) {
  struct Entry {
    const char* name;
    const char* colour;
  };
  // Laid out in this order, down each column and then across, so a new name belongs at its sorted
  // place.
  static constexpr Entry entries[] = {
      {"CMakeLists.txt", nullptr}, {"CMakePresets.json", nullptr}, {"Makefile", nullptr},
      {"README.md", nullptr},      {"bench", bright_blue},         {"bounce", bright_blue},
      {"build", bright_blue},      {"build-test", bright_blue},    {"cmake", bright_blue},
      {"configure.sh", bright_green}, {"docs", bright_blue},       {"duel", bright_blue},
      {"launcher", bright_blue},   {"man", bright_blue},           {"notes.txt", nullptr},
      {"scatter", bright_blue},    {"screens.tar.gz", red},        {"spiral", bright_blue},
      {"tests", bright_blue},      {"toolkit", bright_blue},       {"tools", bright_blue},
  };
  constexpr int count = static_cast<int>(std::size(entries));
  // The most columns whose widths (longest name of each, two cells apart) fit.
  int across = 1;
  std::vector<int> widths;
  // Tries the most columns first and stops at the first layout that fits. On a screen 80 wide,
  // trials 20 to 11 need 2 rows and 121 cells, trials 10 to 7 need 3 rows and 90 cells, and trial
  // 6 needs 4 rows and 77 cells, which fits.
  for (int trial = count; trial >= 1; --trial) {
    int down = (count + trial - 1) / trial;
    std::vector<int> trial_widths;
    int total = 0;
    for (int first = 0; first < count; first += down) {
      int widest = 0;
      for (int i = first; i < std::min(first + down, count); ++i) {
        widest = std::max(widest, static_cast<int>(std::string_view(entries[i].name).size()));
      }
      trial_widths.push_back(widest);
      total += widest + 2;
    }
    // The last column needs no gap after it, hence the 2 taken off.
    if (total - 2 <= columns) {
      across = trial;
      widths = trial_widths;
      break;
    }
  }
  // Must round up as the trial did, so that the rows agree with the widths kept. There can be
  // fewer widths than `across`: a trial of 8 gives 3 rows, and 21 names then fill just 7 columns.
  int down = (count + across - 1) / across;
  for (int row = 0; row < down; ++row) {
    Line line;
    for (std::size_t column = 0; column < widths.size(); ++column) {
      int i = static_cast<int>(column) * down + row;
      // The last column may be short: with 4 rows, column 5 holds entry 20 alone, and row 1 would
      // ask for entry 21.
      if (i >= count) break;
      if (column > 0) {
        // The gap goes before a name, not after it, so no line ends in blanks. It is measured from
        // the bare name to the left, because colour sequences take no cells: CMakeLists.txt fills
        // 14 cells of a column 17 wide, so 5 spaces follow.
        int pad = widths[column - 1] + 2 -
                  static_cast<int>(std::string_view(entries[i - down].name).size());
        line.add(std::string(static_cast<std::size_t>(pad), ' '));
      }
      line.add(entries[i].name, entries[i].colour);
    }
    lines.push_back(line);
  }
}

// A build, a log of commits, a listing and the system's journal, as they
// would scroll by on a screen `columns` wide.
void history(std::vector<Line>& lines, int columns) {
  lines.push_back(prompt("~/src/kv", "make test"));
  static constexpr const char* built[] = {"kv_console", "kv_terminal", "spiral", "duel",
                                          "bounce", "scatter", "launcher"};
  // Goes up by 10 a target, so seven targets end at 90%; it is not worked out from the length of
  // the table.
  int percent = 30;
  for (const char* target : built) {
    Line line;
    line.add("[" + std::to_string(percent) + "%] ");
    line.add(std::string("Built target ") + target, green);
    lines.push_back(line);
    percent += 10;
  }
  Line passed;
  passed.add("100% tests passed", green);
  passed.add(", 0 tests failed out of 97");
  lines.push_back(passed);
  Line total;
  total.add("Total Test time (real) =  41.27 sec");
  lines.push_back(total);
  lines.push_back(prompt("~/src/kv", "git log --oneline -6"));
  struct Commit {
    const char* hash;
    const char* refs;
    const char* subject;
  };
  static constexpr Commit commits[] = {
      {"e0d74be", "HEAD -> main, origin/main", "Pty runner: resize the terminal"},
      {"18bd4a4", nullptr, "Screen size and resize events in the host and services"},
      {"cfa495c", nullptr, "duel: one routine for a decided throw, whichever side lost"},
      {"6746fed", nullptr, "One CMake function for a display program directory"},
      {"967ad07", nullptr, "Pty runner: wait for typed input to be queued before a signal"},
      {"1d5fdfc", "tag: v1.0.0", "README: benchmark figures with 50 ms frames"},
  };
  for (const Commit& commit : commits) {
    Line line;
    line.add(commit.hash, yellow);
    line.add(" ");
    if (commit.refs != nullptr) {
      line.add("(", yellow);
      std::string_view refs = commit.refs;
      // Only the first four characters are tested. The names are written out below to give each
      // its colour, so a change to the HEAD entry in the table has to be made here too.
      if (refs.substr(0, 4) == "HEAD") {
        line.add("HEAD -> ", bright_cyan);
        line.add("main", bright_green);
        line.add(", ", yellow);
        line.add("origin/main", red);
      } else {
        line.add(refs, yellow);
      }
      line.add(")", yellow);
      line.add(" ");
    }
    line.add(commit.subject);
    lines.push_back(line);
  }
  lines.push_back(prompt("~/src/kv", "ls"));
  // At 80 columns this adds 4 lines, which makes the whole history 30 lines long.
  listing(lines, columns);
  lines.push_back(prompt("~/src/kv", "journalctl -n 7 --no-hostname"));
  struct Entry {
    const char* time;
    const char* unit;
    const char* message;
    const char* colour;
  };
  static constexpr Entry journal[] = {
      {"Dec 20 21:02:11", "systemd[1]:", "Starting apt-daily.service - Daily apt download", nullptr},
      {"Dec 20 21:02:14", "systemd[1]:", "apt-daily.service: Deactivated successfully.", nullptr},
      {"Dec 20 21:04:40", "sshd[2291]:", "Accepted publickey for dana from 192.0.2.7 port 50144",
       nullptr},
      {"Dec 20 21:05:02", "kernel:", "usb 1-2: new full-speed USB device number 5", nullptr},
      {"Dec 20 21:05:03", "kernel:", "usb 1-2: device descriptor read/64, error -71", red},
      {"Dec 20 21:06:30", "cron[611]:", "(dana) RELOAD (crontabs/dana)", nullptr},
      {"Dec 20 21:07:08", "NetworkManager[702]:", "<warn> dhcp4 (wlan0): request timed out",
       yellow},
  };
  for (const Entry& entry : journal) {
    Line line;
    line.add(entry.time, bright_black);
    line.add(" ");
    // A message with a colour of its own also turns its unit from cyan to magenta.
    line.add(entry.unit, entry.colour == nullptr ? cyan : magenta);
    line.add(" ");
    line.add(entry.message, entry.colour);
    lines.push_back(line);
  }
}

}  // namespace

std::string shell_session(int rows, int columns, const char* command) {
  std::vector<Line> lines;
  // A taller screen shows more of the session: the history again from the start.
  std::vector<Line> one;
  history(one, columns);
  while (static_cast<int>(lines.size()) + 1 < rows) lines.insert(lines.begin(), one.begin(), one.end());
  lines.push_back(prompt("~/src/kv", command));
  // The last rows - 1 lines, the cursor on the blank row below them.
  std::size_t first = lines.size() - static_cast<std::size_t>(rows - 1);
  std::string out;
  for (std::size_t i = first; i < lines.size(); ++i) {
    const Line& line = lines[i];
    // A cursor move rather than a newline puts each line on its row, so drawing does not scroll
    // the screen.
    out += "\x1b[" + std::to_string(i - first + 1) + ";1H";
    out += line.bytes;  // a line wider than the screen is cut at its edge
  }
  out += "\x1b[0m\x1b[" + std::to_string(rows) + ";1H";
  return out;
}

}  // namespace kv::pictures
