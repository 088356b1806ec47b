// kv_bench: runs each display program, and Debian's cmatrix as the peer, on a
// pseudo-terminal of 80 by 24 at the default pace and reports what each costs:
// CPU as a share of one core, output bytes and write calls a second, write
// calls per animation step, peak resident memory and key-to-exit latency.
//
//   kv_bench [--seconds=N] [--runs=N] [--only=NAME,...] [--write-readme[=PATH]]
//
// KV_BENCH_SECONDS and KV_BENCH_RUNS give the defaults for --seconds and --runs.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/pty_child.h"
#include "bench/step_count.h"

namespace kv::bench {
namespace {

constexpr const char* kDisplayPrograms[] = {"spiral", "scatter", "bounce", "duel"};
constexpr const char* kPeer = "cmatrix";
constexpr const char* kBeginMarker = "<!-- bench:begin -->";
constexpr const char* kEndMarker = "<!-- bench:end -->";
// Targets for every display program; the latency targets do not apply to
// duel, which looks at the keyboard only between its steps.
constexpr double kMostCpuShare = 0.003;
constexpr double kMostCpuOfPeer = 0.2;
constexpr double kMostWritesPerStep = 1.0;
constexpr std::int64_t kMostResidentKib = 4096;
constexpr double kMostMedianLatencyMs = 10.0;
constexpr double kMostMaxLatencyMs = 25.0;
// A key-to-exit run types its key at a moment drawn from this span after start.
constexpr double kKeyEarliestS = 0.25;
constexpr double kKeyLatestS = 3.0;
// How long a program may take to end after its key before it counts as stuck.
constexpr std::int64_t kEndLimitNs = 20'000'000'000;

struct Options {
  double seconds = 10;
  int runs = 10;
  std::vector<std::string> only;
  std::string readme;  // "" when the README is not to be written
};

struct Subject {
  std::string name;
  std::string path;
  std::vector<std::string> arguments;
};

struct Figures {
  std::string name;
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One run of `seconds`: what the program costs at its pace, read just
// before the key that ends it.
void measure_running(const Subject& subject, const Options& options, Figures& figures) {
  PtyChild child(subject.path, subject.arguments, child_environment());
  if (!child.started()) return;
  auto span = static_cast<std::int64_t>(options.seconds * 1e9);
  child.drain_until(child.start_ns() + span);
  std::int64_t writes = child.write_calls();
  std::int64_t resident = child.peak_resident_kib();
  double elapsed_s = static_cast<double>(now_ns() - child.start_ns()) / 1e9;
  std::size_t bytes = child.output().size();
  std::int64_t steps = count_steps(subject.name, child.output());
  child.type("q");
  std::int64_t ended = child.wait_end(now_ns() + kEndLimitNs);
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

// Runs that each type one key at a random moment and time its way out:
// from just before the key is written to the moment the program has ended.
void measure_latency(const Subject& subject, const Options& options, std::mt19937& random,
                     Figures& figures) {
  std::uniform_real_distribution<double> moment(kKeyEarliestS, kKeyLatestS);
  std::vector<double> samples;
  for (int run = 0; run < options.runs; ++run) {
    PtyChild child(subject.path, subject.arguments, child_environment());
    if (!child.started()) continue;
    child.drain_until(child.start_ns() + static_cast<std::int64_t>(moment(random) * 1e9));
    if (child.end_ns() >= 0) continue;  // ended before its key
    std::int64_t typed = child.type("q");
    std::int64_t ended = child.wait_end(typed + kEndLimitNs);
    child.finish();
    if (ended < 0) {
      ++figures.stuck_runs;
      continue;
    }
    samples.push_back(static_cast<double>(ended - typed) / 1e6);
  }
  figures.latency_runs = static_cast<int>(samples.size());
  if (samples.empty()) return;
  figures.latency_median_ms = median(samples);
  figures.latency_max_ms = *std::max_element(samples.begin(), samples.end());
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

struct Row {
  std::string cells[7];
};

Row row_of(const Figures& f, const Figures* peer) {
  auto peer_value = [&](double Figures::*field) { return peer ? peer->*field : -1.0; };
  Row row;
  row.cells[0] = f.name;
  row.cells[1] = with_ratio(f.cpu_share * 100, peer ? peer->cpu_share * 100 : -1, 3);
  row.cells[2] = with_ratio(f.bytes_per_s, peer_value(&Figures::bytes_per_s), 0);
  row.cells[3] = with_ratio(f.writes_per_s, peer_value(&Figures::writes_per_s), 1);
  row.cells[4] = fixed(f.writes_per_step, 2);
  row.cells[5] = with_ratio(static_cast<double>(f.resident_kib),
                            peer ? static_cast<double>(peer->resident_kib) : -1, 0);
  row.cells[6] = with_ratio(f.latency_median_ms, peer_value(&Figures::latency_median_ms), 1) +
                 " / " + with_ratio(f.latency_max_ms, peer_value(&Figures::latency_max_ms), 1);
  if (f.stuck_runs > 0) row.cells[6] += " (" + std::to_string(f.stuck_runs) + " stuck)";
  return row;
}

constexpr const char* kHeadings[7] = {"program", "CPU % of a core", "output bytes/s",
                                      "write calls/s", "writes/step", "peak RSS KiB",
                                      "key to exit ms, median / max"};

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
  text << options.seconds << " s per program on an 80x24 pseudo-terminal at the default pace; "
       << "key to exit over " << options.runs << " runs, each key at a random moment "
       << kKeyEarliestS << " to " << kKeyLatestS << " s after start";
  return text.str();
}

void print_table(const std::vector<Row>& rows) {
  std::size_t width[7];
  for (int c = 0; c < 7; ++c) width[c] = std::strlen(kHeadings[c]);
  for (const Row& row : rows) {
    for (int c = 0; c < 7; ++c) width[c] = std::max(width[c], row.cells[c].size());
  }
  auto line = [&](const std::string* cells) {
    for (int c = 0; c < 7; ++c) {
      std::printf("%-*s%s", static_cast<int>(width[c]), cells[c].c_str(), c < 6 ? "  " : "\n");
    }
  };
  std::string headings[7];
  for (int c = 0; c < 7; ++c) headings[c] = kHeadings[c];
  line(headings);
  for (const Row& row : rows) line(row.cells);
}

// Checks every target for one display program; prints the misses and
// returns how many there were.
int report_targets(const Figures& f, const Figures* peer) {
  std::vector<std::string> misses;
  char text[160];
  if (f.cpu_share > kMostCpuShare) {
    std::snprintf(text, sizeof text, "CPU %.3f%% of a core > %.1f%%", f.cpu_share * 100,
                  kMostCpuShare * 100);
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
  if (f.name != "duel") {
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
  }
  if (f.stuck_runs > 0) misses.push_back(std::to_string(f.stuck_runs) + " runs did not end");
  if (misses.empty()) {
    std::printf("  %-8s every target met\n", f.name.c_str());
  } else {
    for (const std::string& miss : misses) std::printf("  %-8s MISSED: %s\n", f.name.c_str(), miss.c_str());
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

// The README block between the markers: the conditions and the table.
std::string readme_block(const std::vector<Row>& rows, const Options& options, bool with_peer) {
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
  for (int c = 0; c < 7; ++c) block << (c == 0 ? "---|" : "---:|");
  block << "\n";
  for (const Row& row : rows) {
    block << "|";
    for (const std::string& cell : row.cells) block << " " << cell << " |";
    block << "\n";
  }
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
  for (const char* name : kDisplayPrograms) {
    std::string path = bin + "/" + name;
    if (wanted(options, name) && is_executable(path)) subjects.push_back({name, path, {}});
  }
  if (subjects.empty()) {
    std::fprintf(stderr, "kv_bench: no display programs in %s yet\n", bin.c_str());
    return 1;
  }
  std::string peer_path = wanted(options, kPeer) ? find_peer() : "";
  if (!peer_path.empty()) subjects.push_back({kPeer, peer_path, {}});

  std::printf("kv_bench: %s; %ld cores\n", describe_run(options).c_str(),
              sysconf(_SC_NPROCESSORS_ONLN));
  std::mt19937 random(static_cast<unsigned>(now_ns()));
  std::vector<Figures> all;
  for (const Subject& subject : subjects) {
    std::printf("  measuring %s ...\n", subject.name.c_str());
    std::fflush(stdout);
    Figures figures;
    figures.name = subject.name;
    measure_running(subject, options, figures);
    measure_latency(subject, options, random, figures);
    all.push_back(figures);
  }

  const Figures* peer = nullptr;
  for (const Figures& f : all) {
    if (f.name == kPeer && f.measured) peer = &f;
  }
  std::vector<Row> rows;
  for (const Figures& f : all) rows.push_back(row_of(f, f.name == kPeer ? nullptr : peer));
  std::printf("\n");
  print_table(rows);
  std::printf("\ntargets:\n");
  int misses = 0;
  for (const Figures& f : all) {
    if (f.name != kPeer) misses += report_targets(f, peer);
  }
  if (peer == nullptr) std::printf("  (no cmatrix figures: the ratio target was not checked)\n");

  if (!options.readme.empty()) {
    if (write_readme(options.readme, readme_block(rows, options, peer != nullptr))) {
      std::printf("\nwrote the table into %s\n", options.readme.c_str());
    } else {
      std::fprintf(stderr, "kv_bench: could not write %s\n", options.readme.c_str());
      return 1;
    }
  }
  if (misses > 0) std::printf("\ntargets missed: %d\n", misses);
  return 0;
}
