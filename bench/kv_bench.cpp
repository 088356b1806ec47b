// kv_bench: runs each display program of the build, and Debian's cmatrix as
// the peer, on pseudo-terminals of 80 by 24 and 200 by 50 at the default pace
// and reports what each costs: CPU as a share of one core, output bytes and
// write calls a second, write calls per animation step, peak resident memory,
// at 80 by 24 the time from a key to the program's end, and the time a
// display program with no keyboard (standard input /dev/null) takes to end.
//
//   kv_bench [--seconds=N] [--runs=N] [--only=NAME,...] [--write-readme[=PATH]]
//
// KV_BENCH_SECONDS and KV_BENCH_RUNS give the defaults for --seconds and --runs.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/step_count.h"
#include "display_programs.h"
#include "harness/glyphs.h"
#include "harness/pty_session.h"
#include "toolkit/posix/monotonic_clock.h"

namespace kv::bench {
namespace {

constexpr const char* kPeer = "cmatrix";
constexpr const char* kBeginMarker = "<!-- bench:begin -->";
constexpr const char* kEndMarker = "<!-- bench:end -->";
// Targets for every display program at every size.
constexpr double kMostCpuShare = 0.003;
constexpr double kMostCpuOfPeer = 0.2;
constexpr double kMostWritesPerStep = 1.0;
constexpr std::int64_t kMostResidentKib = 4096;
constexpr double kMostMedianLatencyMs = 10.0;
constexpr double kMostMaxLatencyMs = 25.0;
// Pacing bounds the writes a second whatever the size: on a bigger screen a
// program may not call write more often than this many times the most that
// any display program calls it on the first screen (plus one).
constexpr double kMostWritesGrowth = 1.25;

// The screens every program is measured on; key to exit on the first.
struct Screen {
  int columns;
  int rows;
};
constexpr Screen kScreens[] = {{80, 24}, {200, 50}};

// A program whose key runs are also typed while a text is showing, and on
// which screen: duel's call "ﾎﾟ ﾝ" (in UTF-8), the longest wait of a meeting,
// on a narrow screen where the figures meet within a few seconds.
struct KeyDuringText {
  const char* program;
  const char* text;
  const char* what;
  Screen screen;
};
constexpr KeyDuringText kKeysDuringText[] = {
    {"duel", testing::kCallUtf8.data(), "a meeting's call", {16, 24}},
};
// How long to wait for the text before giving a run up, and the span after
// the text shows within which its key is typed.
constexpr std::int64_t kTextLimitNs = 60'000'000'000;
constexpr double kKeyAfterTextLatestS = 2.0;
// A key-to-exit run types its key at a moment drawn from this span after start.
constexpr double kKeyEarliestS = 0.25;
constexpr double kKeyLatestS = 3.0;
// How long a program may take to end after its key before it counts as stuck.
constexpr std::int64_t kEndLimitNs = 20'000'000'000;
// With no keyboard a display program ends at its first key poll: within
// this long of its start, however it paces its drawing.
constexpr double kMostNoKeyboardEndMs = 25.0;

struct Options {
  double seconds = 8;
  int runs = 10;
  std::vector<std::string> only;
  std::string readme;  // "" when the README is not to be written
};

struct Subject {
  std::string name;
  std::string path;
  std::vector<std::string> arguments;
};

// What one key run measured: the time to the end, or that it never ended.
struct Latencies {
  std::vector<double> samples_ms;
  int stuck_runs = 0;
};

struct Figures {
  std::string name;
  Screen screen{80, 24};
  bool measured = false;
  double cpu_share = 0;       // of one core, over the program's whole life
  double bytes_per_s = 0;
  double writes_per_s = -1;
  double writes_per_step = -1;
  std::int64_t resident_kib = -1;
  double latency_median_ms = -1;
  double latency_max_ms = -1;
  int latency_runs = 0;
  int stuck_runs = 0;         // runs that did not end after their key
  // The key runs typed while a text showed (also counted in the figures above).
  const KeyDuringText* during = nullptr;
  int during_runs = 0;
  int during_missed = 0;      // runs in which the text never showed
  int during_stuck = 0;       // runs that did not end after a key typed while it showed
  double during_median_ms = -1;
  double during_max_ms = -1;
  // Start to end with standard input and output /dev/null (display programs).
  int no_keyboard_runs = 0;
  int no_keyboard_stuck = 0;
  double no_keyboard_median_ms = -1;
  double no_keyboard_max_ms = -1;
  // Waiting for a key on a screen too small for the size asked for
  // (display programs, first screen): CPU share of one core, or -1.
  double waiting_cpu_share = -1;
};

std::string directory_of_self() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  *slash = '\0';
  return path;
}

bool is_executable(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string find_in_path(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/games", "/usr/local/bin", "/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (is_executable(path)) return path;
  }
  return "";
}

// Finds cmatrix, installing Debian's package when it is missing and this runs
// as root; otherwise says how to get it. Returns "" when there is none.
std::string find_peer() {
  std::string path = find_in_path(kPeer);
  if (!path.empty()) return path;
  if (geteuid() != 0) {
    std::fprintf(stderr,
                 "kv_bench: %s is not installed, so there are no ratios; install it with\n"
                 "  sudo apt-get install %s\n",
                 kPeer, kPeer);
    return "";
  }
  std::fprintf(stderr, "kv_bench: installing %s with apt-get\n", kPeer);
  int status = std::system(
      "export DEBIAN_FRONTEND=noninteractive; "
      "apt-get install -y -qq cmatrix >/dev/null 2>&1 || "
      "{ apt-get update -qq && apt-get install -y -qq cmatrix >/dev/null; }");
  path = find_in_path(kPeer);
  if (path.empty()) {
    std::fprintf(stderr, "kv_bench: could not install %s (status %d); no ratios\n", kPeer, status);
  }
  return path;
}

std::vector<std::string> child_environment() {
  const char* home = std::getenv("HOME");
  return {"PATH=/usr/bin:/bin:/usr/games", std::string("HOME=") + (home ? home : "/tmp"),
          "LANG=C.UTF-8", "TERM=xterm"};
}

// A measured run of `subject` on a terminal of `screen`, in exactly
// `environment`, its standard error thrown away.
testing::PtyOptions run_on(const Subject& subject, std::vector<std::string> environment,
                           Screen screen = kScreens[0]) {
  testing::PtyOptions options;
  options.arguments = subject.arguments;
  options.whole_environment = std::move(environment);
  options.standard_error = "/dev/null";
  options.rows = screen.rows;
  options.columns = screen.columns;
  return options;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One run of `seconds`: what the program costs at its pace, read just
// before the key that ends it.
void measure_running(const Subject& subject, const Options& options, Figures& figures) {
  testing::PtySession child(subject.path, run_on(subject, child_environment(), figures.screen));
  auto span = static_cast<std::int64_t>(options.seconds * 1e9);
  child.drain_until(child.start_ns() + span);
  std::int64_t writes = child.write_calls();
  std::int64_t resident = child.peak_resident_kib();
  double elapsed_s = static_cast<double>(monotonic_ns() - child.start_ns()) / 1e9;
  std::size_t bytes = child.output().size();
  std::int64_t steps = count_steps(subject.name, child.output());
  child.type("q");
  std::int64_t ended = child.wait_end(monotonic_ns() + kEndLimitNs);
  child.finish();
  if (ended < 0) ++figures.stuck_runs;
  double life_s = static_cast<double>(child.end_ns() - child.start_ns()) / 1e9;
  figures.measured = true;
  figures.cpu_share = static_cast<double>(child.cpu_ns()) / 1e9 / life_s;
  figures.bytes_per_s = static_cast<double>(bytes) / elapsed_s;
  if (writes >= 0) figures.writes_per_s = static_cast<double>(writes) / elapsed_s;
  if (writes >= 0 && steps > 0) {
    figures.writes_per_step = static_cast<double>(writes) / static_cast<double>(steps);
  }
  figures.resident_kib = resident;
}

// Types the key into a running child and times its way out: from just
// before the key is written to the moment the program has ended.
void time_key(testing::PtySession& child, Latencies& latencies) {
  std::int64_t typed = child.type("q");
  std::int64_t ended = child.wait_end(typed + kEndLimitNs);
  child.finish();
  if (ended < 0) {
    ++latencies.stuck_runs;
  } else {
    latencies.samples_ms.push_back(static_cast<double>(ended - typed) / 1e6);
  }
}

// Runs that each type one key at a random moment after start.
Latencies keys_at_random(const Subject& subject, const Options& options, std::mt19937& random) {
  std::uniform_real_distribution<double> moment(kKeyEarliestS, kKeyLatestS);
  Latencies latencies;
  for (int run = 0; run < options.runs; ++run) {
    testing::PtySession child(subject.path, run_on(subject, child_environment()));
    child.drain_until(child.start_ns() + static_cast<std::int64_t>(moment(random) * 1e9));
    if (child.end_ns() >= 0) continue;  // ended before its key
    time_key(child, latencies);
  }
  return latencies;
}

// Runs that each wait for `during.text` to show, then type the key at a
// random moment shortly after. `missed` counts runs where it never showed.
Latencies keys_during_text(const Subject& subject, const KeyDuringText& during, int runs,
                           std::mt19937& random, int& missed) {
  std::uniform_real_distribution<double> moment(0, kKeyAfterTextLatestS);
  Latencies latencies;
  for (int run = 0; run < runs; ++run) {
    testing::PtySession child(subject.path, run_on(subject, child_environment(), during.screen));
    std::int64_t seen = child.drain_until_seen(during.text, child.start_ns() + kTextLimitNs);
    if (seen < 0) {
      ++missed;
      continue;
    }
    child.drain_until(seen + static_cast<std::int64_t>(moment(random) * 1e9));
    if (child.end_ns() >= 0) continue;
    time_key(child, latencies);
  }
  return latencies;
}

void summarise(const std::vector<double>& samples, double& median_ms, double& max_ms) {
  if (samples.empty()) return;
  median_ms = median(samples);
  max_ms = *std::max_element(samples.begin(), samples.end());
}

// Key to exit: `runs` keys at random moments and, for a program that has a
// text to catch, half as many again typed while it shows.
void measure_latency(const Subject& subject, const Options& options, std::mt19937& random,
                     Figures& figures) {
  Latencies all = keys_at_random(subject, options, random);
  for (const KeyDuringText& during : kKeysDuringText) {
    if (subject.name != during.program) continue;
    Latencies caught = keys_during_text(subject, during, std::max(1, options.runs / 2), random,
                                        figures.during_missed);
    figures.during = &during;
    figures.during_runs = static_cast<int>(caught.samples_ms.size());
    figures.during_stuck = caught.stuck_runs;
    summarise(caught.samples_ms, figures.during_median_ms, figures.during_max_ms);
    all.samples_ms.insert(all.samples_ms.end(), caught.samples_ms.begin(), caught.samples_ms.end());
    all.stuck_runs += caught.stuck_runs;
  }
  figures.latency_runs = static_cast<int>(all.samples_ms.size());
  figures.stuck_runs += all.stuck_runs;
  summarise(all.samples_ms, figures.latency_median_ms, figures.latency_max_ms);
}

// One run of `seconds` asking for a size the terminal cannot hold: the
// program blanks the screen and waits, looking once a frame whether it
// still has the terminal.
void measure_waiting(const Subject& subject, const Options& options, Figures& figures) {
  std::vector<std::string> environment = child_environment();
  environment.push_back("KV_SIZE=999x999");
  testing::PtySession child(subject.path, run_on(subject, environment, figures.screen));
  child.drain_until(child.start_ns() + static_cast<std::int64_t>(options.seconds * 1e9));
  child.type("q");
  std::int64_t ended = child.wait_end(monotonic_ns() + kEndLimitNs);
  child.finish();
  if (ended < 0) return;
  double life_s = static_cast<double>(child.end_ns() - child.start_ns()) / 1e9;
  figures.waiting_cpu_share = static_cast<double>(child.cpu_ns()) / 1e9 / life_s;
}

// Runs with standard input and output /dev/null, from the fork to the end.
void measure_without_keyboard(const Subject& subject, const Options& options, Figures& figures) {
  std::vector<std::string> environment = child_environment();
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<double> samples;
  for (int run = 0; run < options.runs; ++run) {
    std::int64_t start = monotonic_ns();
    pid_t pid = fork();
    if (pid < 0) continue;
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      char* argv[] = {const_cast<char*>(subject.path.c_str()), nullptr};
      execve(subject.path.c_str(), argv, envp.data());
      _exit(127);
    }
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && monotonic_ns() - start < kEndLimitNs) {
      timespec pause{0, 100'000};
      nanosleep(&pause, nullptr);
    }
    if (ended != pid) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ++figures.no_keyboard_stuck;
      continue;
    }
    samples.push_back(static_cast<double>(monotonic_ns() - start) / 1e6);
  }
  figures.no_keyboard_runs = static_cast<int>(samples.size());
  summarise(samples, figures.no_keyboard_median_ms, figures.no_keyboard_max_ms);
}

std::string fixed(double value, int decimals) {
  if (value < 0) return "n/a";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// "value (ratio x peer)" when both are known.
std::string with_ratio(double value, double peer, int decimals) {
  std::string text = fixed(value, decimals);
  if (value >= 0 && peer > 0) {
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, " (%.2fx)", value / peer);
    text += ratio;
  }
  return text;
}

constexpr int kColumns = 8;

struct Row {
  std::string cells[kColumns];
};

std::string screen_name(const Screen& screen) {
  return std::to_string(screen.columns) + "x" + std::to_string(screen.rows);
}

Row row_of(const Figures& f, const Figures* peer) {
  auto peer_value = [&](double Figures::*field) { return peer ? peer->*field : -1.0; };
  Row row;
  row.cells[0] = f.name;
  row.cells[1] = screen_name(f.screen);
  row.cells[2] = with_ratio(f.cpu_share * 100, peer ? peer->cpu_share * 100 : -1, 3);
  row.cells[3] = with_ratio(f.bytes_per_s, peer_value(&Figures::bytes_per_s), 0);
  row.cells[4] = with_ratio(f.writes_per_s, peer_value(&Figures::writes_per_s), 1);
  row.cells[5] = fixed(f.writes_per_step, 2);
  row.cells[6] = with_ratio(static_cast<double>(f.resident_kib),
                            peer ? static_cast<double>(peer->resident_kib) : -1, 0);
  row.cells[7] = f.latency_runs == 0 && f.stuck_runs == 0
                     ? "n/a"
                     : with_ratio(f.latency_median_ms, peer_value(&Figures::latency_median_ms), 1) +
                           " / " +
                           with_ratio(f.latency_max_ms, peer_value(&Figures::latency_max_ms), 1);
  if (f.stuck_runs > 0) row.cells[7] += " (" + std::to_string(f.stuck_runs) + " stuck)";
  return row;
}

constexpr const char* kHeadings[kColumns] = {"program", "screen", "CPU % of a core",
                                             "output bytes/s", "write calls/s", "writes/step",
                                             "peak RSS KiB", "key to exit ms, median / max"};

std::string utc_now() {
  std::time_t t = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
  return text;
}

std::string describe_run(const Options& options) {
  std::ostringstream text;
  text << options.seconds << " s per program on each of an 80x24 and a 200x50 "
       << "pseudo-terminal at the default pace; key to exit at 80x24 over " << options.runs
       << " runs, each key at a random moment " << kKeyEarliestS << " to " << kKeyLatestS
       << " s after start";
  for (const KeyDuringText& during : kKeysDuringText) {
    text << ", and for " << during.program << " " << std::max(1, options.runs / 2)
         << " more typed within " << kKeyAfterTextLatestS << " s of " << during.what
         << " showing (on a " << screen_name(during.screen) << " screen, where it comes sooner)";
  }
  return text.str();
}

// The key runs typed while a text showed, as a sentence; "" for none.
std::string describe_during(const Figures& f) {
  if (f.during == nullptr) return "";
  std::ostringstream text;
  text << f.name << ", keys typed during " << f.during->what << ": ";
  if (f.during_runs > 0) {
    text << fixed(f.during_median_ms, 1) << " ms median, " << fixed(f.during_max_ms, 1)
         << " ms max over " << f.during_runs << (f.during_runs == 1 ? " run" : " runs");
  } else {
    text << "no run ended";
  }
  if (f.during_stuck > 0) {
    text << "; " << f.during_stuck << " more did not end within "
         << kEndLimitNs / 1'000'000'000 << " s of the key";
  }
  if (f.during_missed > 0) text << " (" << f.during_missed << " runs never showed it)";
  text << ".";
  return text.str();
}

void print_table(const std::vector<Row>& rows) {
  std::size_t width[kColumns];
  for (int c = 0; c < kColumns; ++c) width[c] = std::strlen(kHeadings[c]);
  for (const Row& row : rows) {
    for (int c = 0; c < kColumns; ++c) width[c] = std::max(width[c], row.cells[c].size());
  }
  auto line = [&](const std::string* cells) {
    for (int c = 0; c < kColumns; ++c) {
      std::printf("%-*s%s", static_cast<int>(width[c]), cells[c].c_str(),
                  c < kColumns - 1 ? "  " : "\n");
    }
  };
  std::string headings[kColumns];
  for (int c = 0; c < kColumns; ++c) headings[c] = kHeadings[c];
  line(headings);
  for (const Row& row : rows) line(row.cells);
}

// The ends without a keyboard, as a sentence; "" when none was measured.
std::string describe_without_keyboard(const std::vector<Figures>& all) {
  std::ostringstream text;
  int programs = 0;
  for (const Figures& f : all) {
    if (f.no_keyboard_runs == 0 && f.no_keyboard_stuck == 0) continue;
    text << (programs++ == 0 ? "" : ", ") << f.name << " " << fixed(f.no_keyboard_median_ms, 1)
         << " / " << fixed(f.no_keyboard_max_ms, 1) << " ms";
    if (f.no_keyboard_stuck > 0) text << " (" << f.no_keyboard_stuck << " did not end)";
  }
  if (programs == 0) return "";
  return "With no keyboard (standard input and output /dev/null), start to end, median / max: " +
         text.str() + ".";
}

// The waits on a screen too small, as a sentence; "" when none was measured.
std::string describe_waiting(const std::vector<Figures>& all) {
  std::ostringstream text;
  int programs = 0;
  for (const Figures& f : all) {
    if (f.waiting_cpu_share < 0) continue;
    text << (programs++ == 0 ? "" : ", ") << f.name << " " << fixed(f.waiting_cpu_share * 100, 3);
  }
  if (programs == 0) return "";
  return "Waiting for a key on a screen too small (KV_SIZE=999x999 at " +
         screen_name(kScreens[0]) + "), CPU % of a core: " + text.str() + ".";
}

// Checks every target for one display program on one screen (`small_writes`:
// the most write calls a second of any display program on the first screen,
// when this is another, or -1); prints the misses and returns how many
// there were.
int report_targets(const Figures& f, const Figures* peer, double small_writes) {
  std::vector<std::string> misses;
  char text[160];
  if (f.cpu_share > kMostCpuShare) {
    std::snprintf(text, sizeof text, "CPU %.3f%% of a core > %.1f%%", f.cpu_share * 100,
                  kMostCpuShare * 100);
    misses.push_back(text);
  }
  if (f.waiting_cpu_share > kMostCpuShare) {
    std::snprintf(text, sizeof text, "CPU %.3f%% of a core waiting on a screen too small > %.1f%%",
                  f.waiting_cpu_share * 100, kMostCpuShare * 100);
    misses.push_back(text);
  }
  if (peer != nullptr && peer->cpu_share > 0 && f.cpu_share > kMostCpuOfPeer * peer->cpu_share) {
    std::snprintf(text, sizeof text, "CPU %.2fx cmatrix's > %.1fx", f.cpu_share / peer->cpu_share,
                  kMostCpuOfPeer);
    misses.push_back(text);
  }
  if (f.writes_per_step > kMostWritesPerStep) {
    std::snprintf(text, sizeof text, "%.2f write calls per step > %.0f", f.writes_per_step,
                  kMostWritesPerStep);
    misses.push_back(text);
  }
  if (f.resident_kib >= kMostResidentKib) {
    std::snprintf(text, sizeof text, "peak RSS %lld KiB >= %lld KiB",
                  static_cast<long long>(f.resident_kib), static_cast<long long>(kMostResidentKib));
    misses.push_back(text);
  }
  if (peer != nullptr && peer->resident_kib > 0 && f.resident_kib >= peer->resident_kib) {
    std::snprintf(text, sizeof text, "peak RSS %lld KiB >= cmatrix's %lld KiB",
                  static_cast<long long>(f.resident_kib),
                  static_cast<long long>(peer->resident_kib));
    misses.push_back(text);
  }
  if (small_writes >= 0 && f.writes_per_s > kMostWritesGrowth * small_writes + 1) {
    std::snprintf(text, sizeof text, "%.1f write calls/s > %.2fx the most at %s, %.1f",
                  f.writes_per_s, kMostWritesGrowth, screen_name(kScreens[0]).c_str(),
                  small_writes);
    misses.push_back(text);
  }
  if (f.latency_median_ms > kMostMedianLatencyMs) {
    std::snprintf(text, sizeof text, "median key to exit %.1f ms > %.0f ms", f.latency_median_ms,
                  kMostMedianLatencyMs);
    misses.push_back(text);
  }
  if (f.latency_max_ms > kMostMaxLatencyMs) {
    std::snprintf(text, sizeof text, "longest key to exit %.1f ms > %.0f ms", f.latency_max_ms,
                  kMostMaxLatencyMs);
    misses.push_back(text);
  }
  if (f.stuck_runs > 0) misses.push_back(std::to_string(f.stuck_runs) + " runs did not end");
  if (f.no_keyboard_max_ms > kMostNoKeyboardEndMs) {
    std::snprintf(text, sizeof text, "longest end with no keyboard %.1f ms > %.0f ms",
                  f.no_keyboard_max_ms, kMostNoKeyboardEndMs);
    misses.push_back(text);
  }
  if (f.no_keyboard_stuck > 0) {
    misses.push_back(std::to_string(f.no_keyboard_stuck) + " runs with no keyboard did not end");
  }
  if (f.during_missed > 0) {
    misses.push_back(std::to_string(f.during_missed) + " runs never showed " + f.during->what);
  }
  std::string label = f.name + " " + screen_name(f.screen);
  if (misses.empty()) {
    std::printf("  %-16s every target met\n", label.c_str());
  } else {
    for (const std::string& miss : misses) {
      std::printf("  %-16s MISSED: %s\n", label.c_str(), miss.c_str());
    }
  }
  return static_cast<int>(misses.size());
}

// Breaks a text into lines of at most `width` characters at spaces.
std::string wrapped(const std::string& text, std::size_t width) {
  std::istringstream in(text);
  std::string result;
  std::size_t line = 0;
  for (std::string word; in >> word;) {
    if (line > 0 && line + 1 + word.size() > width) {
      result += "\n";
      line = 0;
    } else if (line > 0) {
      result += " ";
      ++line;
    }
    result += word;
    line += word.size();
  }
  return result;
}

// The README block between the markers: the conditions, the table and the
// keys typed while a text showed.
std::string readme_block(const std::vector<Row>& rows, const std::vector<std::string>& notes,
                         const Options& options, bool with_peer) {
  std::ostringstream block;
  block << kBeginMarker << "\n";
  std::ostringstream words;
  words << "Measured by kv_bench on " << utc_now() << ", " << sysconf(_SC_NPROCESSORS_ONLN)
        << " cores: " << describe_run(options) << ".";
  if (with_peer) words << " In brackets: the ratio to cmatrix in the same run.";
  block << wrapped(words.str(), 76) << "\n\n";
  block << "|";
  for (const char* heading : kHeadings) block << " " << heading << " |";
  block << "\n|";
  for (int c = 0; c < kColumns; ++c) block << (c < 2 ? "---|" : "---:|");
  block << "\n";
  for (const Row& row : rows) {
    block << "|";
    for (const std::string& cell : row.cells) block << " " << cell << " |";
    block << "\n";
  }
  for (const std::string& note : notes) block << "\n" << wrapped(note, 76) << "\n";
  block << kEndMarker;
  return block.str();
}

// Replaces the block between the markers, or appends a section holding it.
bool write_readme(const std::string& path, const std::string& block) {
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream all;
      all << in.rdbuf();
      text = all.str();
    }
  }
  std::size_t begin = text.find(kBeginMarker);
  std::size_t end = begin == std::string::npos ? begin : text.find(kEndMarker, begin);
  if (begin != std::string::npos && end != std::string::npos) {
    text.replace(begin, end + std::strlen(kEndMarker) - begin, block);
  } else {
    if (!text.empty() && text.back() != '\n') text += "\n";
    if (!text.empty()) text += "\n";
    text += "## Benchmarks\n\n" + block + "\n";
  }
  std::string temporary = path + ".kv_bench";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool parse_number(const char* text, double& value) {
  char* end = nullptr;
  errno = 0;
  double parsed = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !(parsed > 0)) return false;
  value = parsed;
  return true;
}

bool parse_options(int argc, char** argv, Options& options) {
  double number = 0;
  if (const char* s = std::getenv("KV_BENCH_SECONDS"); s && parse_number(s, number)) {
    options.seconds = number;
  }
  if (const char* r = std::getenv("KV_BENCH_RUNS"); r && parse_number(r, number)) {
    options.runs = static_cast<int>(number);
  }
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--seconds=", 0) == 0 && parse_number(arg.c_str() + 10, number)) {
      options.seconds = number;
    } else if (arg.rfind("--runs=", 0) == 0 && parse_number(arg.c_str() + 7, number)) {
      options.runs = static_cast<int>(number);
    } else if (arg.rfind("--only=", 0) == 0) {
      std::stringstream names(arg.substr(7));
      for (std::string name; std::getline(names, name, ',');) options.only.push_back(name);
    } else if (arg == "--write-readme") {
      options.readme = std::string(KV_SOURCE_DIR) + "/README.md";
    } else if (arg.rfind("--write-readme=", 0) == 0) {
      options.readme = arg.substr(15);
    } else {
      std::fprintf(stderr,
                   "usage: kv_bench [--seconds=N] [--runs=N] [--only=NAME,...] "
                   "[--write-readme[=PATH]]\n");
      return false;
    }
  }
  return true;
}

bool wanted(const Options& options, const std::string& name) {
  return options.only.empty() ||
         std::find(options.only.begin(), options.only.end(), name) != options.only.end();
}

}  // namespace
}  // namespace kv::bench

int main(int argc, char** argv) {
  using namespace kv::bench;
  Options options;
  if (!parse_options(argc, argv, options)) return 2;

  std::string bin = directory_of_self();
  std::vector<Subject> subjects;
  for (const kv::DisplayProgram& program : kv::display_programs) {
    std::string path = bin + "/" + program.name;
    if (wanted(options, program.name) && is_executable(path)) {
      subjects.push_back({program.name, path, {}});
    }
  }
  if (subjects.empty()) {
    std::fprintf(stderr, "kv_bench: no display programs in %s yet\n", bin.c_str());
    return 1;
  }
  std::string peer_path = wanted(options, kPeer) ? find_peer() : "";
  if (!peer_path.empty()) subjects.push_back({kPeer, peer_path, {}});

  std::printf("kv_bench: %s; %ld cores\n", describe_run(options).c_str(),
              sysconf(_SC_NPROCESSORS_ONLN));
  std::mt19937 random(static_cast<unsigned>(kv::monotonic_ns()));
  std::vector<Figures> all;  // each subject's screens one after the other
  for (const Subject& subject : subjects) {
    for (const Screen& screen : kScreens) {
      std::printf("  measuring %s at %s ...\n", subject.name.c_str(), screen_name(screen).c_str());
      std::fflush(stdout);
      Figures figures;
      figures.name = subject.name;
      figures.screen = screen;
      measure_running(subject, options, figures);
      if (&screen == &kScreens[0]) {
        measure_latency(subject, options, random, figures);
        if (subject.name != kPeer) {
          measure_without_keyboard(subject, options, figures);
          measure_waiting(subject, options, figures);
        }
      }
      all.push_back(figures);
    }
  }

  auto find = [&](const std::string& name, const Screen& screen) -> const Figures* {
    for (const Figures& f : all) {
      if (f.name == name && f.measured && f.screen.columns == screen.columns &&
          f.screen.rows == screen.rows) {
        return &f;
      }
    }
    return nullptr;
  };
  std::vector<Row> rows;
  std::vector<std::string> notes;
  bool with_peer = false;
  for (const Figures& f : all) {
    const Figures* peer = f.name == kPeer ? nullptr : find(kPeer, f.screen);
    with_peer = with_peer || peer != nullptr;
    rows.push_back(row_of(f, peer));
    if (std::string note = describe_during(f); !note.empty()) notes.push_back(note);
  }
  if (std::string note = describe_without_keyboard(all); !note.empty()) notes.push_back(note);
  if (std::string note = describe_waiting(all); !note.empty()) notes.push_back(note);
  std::printf("\n");
  print_table(rows);
  for (const std::string& note : notes) std::printf("%s\n", note.c_str());
  std::printf("\ntargets:\n");
  double small_writes = -1;
  for (const Figures& f : all) {
    if (f.name != kPeer && f.measured && find(f.name, kScreens[0]) == &f) {
      small_writes = std::max(small_writes, f.writes_per_s);
    }
  }
  int misses = 0;
  for (const Figures& f : all) {
    if (f.name == kPeer) continue;
    bool first_screen = find(f.name, kScreens[0]) == &f;
    misses += report_targets(f, find(kPeer, f.screen), first_screen ? -1 : small_writes);
  }
  if (!with_peer) std::printf("  (no cmatrix figures: the targets against it were not checked)\n");

  if (!options.readme.empty()) {
    if (write_readme(options.readme, readme_block(rows, notes, options, with_peer))) {
      std::printf("\nwrote the table into %s\n", options.readme.c_str());
    } else {
      std::fprintf(stderr, "kv_bench: could not write %s\n", options.readme.c_str());
      return 1;
    }
  }
  if (misses > 0) std::printf("\ntargets missed: %d\n", misses);
  return 0;
}
