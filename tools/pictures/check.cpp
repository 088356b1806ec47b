// kv_picture_check DIR: opens every picture in DIR in headless Chromium,
// takes screenshots and checks that they show what the screen model holds:
// a sample of cells of each still, and for each animation the cells of two
// moments of it (a copy held still at each by a stylesheet), which must
// differ and must look pixel for pixel like a still of the model's screen
// then; and the animation itself, left to play on the browser's virtual
// clock, must have reached the second moment by itself.
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "tools/pictures/pictures.h"
#include "tools/pictures/svg.h"

namespace {

using kv::pictures::Grid;
using kv::testing::Cell;

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

Rgb rgb_of(const char* hex) {
  unsigned value = static_cast<unsigned>(std::strtoul(hex + 1, nullptr, 16));
  return {static_cast<int>(value >> 16), static_cast<int>(value >> 8 & 0xFF),
          static_cast<int>(value & 0xFF)};
}

int distance(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // RGB
  Rgb at(int x, int y) const {
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x));
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }
};

bool read_png(const std::string& path, Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return false;
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  return png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) != 0;
}

// Runs Chromium on `file` and writes its screenshot to `png`, after
// `budget_ms` of the page's virtual time (0: as soon as it is loaded).
bool screenshot(const std::string& file, int width, int height, int budget_ms,
                const std::string& png, const std::string& scratch) {
  std::vector<std::string> args = {
      "chromium", "--headless", "--disable-gpu", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--user-data-dir=" + scratch + "/profile", "--hide-scrollbars",
      "--force-device-scale-factor=1",
      "--window-size=" + std::to_string(width) + "," + std::to_string(height),
      "--screenshot=" + png, "file://" + std::filesystem::absolute(file).string()};
  if (budget_ms > 0) args.insert(args.begin() + 1, "--virtual-time-budget=" + std::to_string(budget_ms));
  if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    std::freopen((scratch + "/chromium.log").c_str(), "a", stderr);
    std::freopen("/dev/null", "w", stdout);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "chromium failed on %s (see %s/chromium.log)\n", file.c_str(),
                 scratch.c_str());
    return false;
  }
  return true;
}

bool ascii_glyph(const Cell& cell) {
  return cell.text.size() == 1 && cell.text[0] > ' ' && cell.text[0] < 0x7F;
}

// Whether the screenshot shows the cell: a blank one in its background
// colour at its centre, a character as some pixels of its colour.
bool shows(const Image& image, int row, int column, const Cell& cell, std::string& seen) {
  using kv::pictures::cell_height_px;
  using kv::pictures::cell_width_px;
  const int left = (column - 1) * cell_width_px;
  const int top = (row - 1) * cell_height_px;
  if (cell.text.empty()) {
    Rgb found = image.at(left + cell_width_px / 2, top + cell_height_px / 2);
    seen = std::to_string(found.r) + "," + std::to_string(found.g) + "," + std::to_string(found.b);
    return distance(found, rgb_of(kv::pictures::background_colour(cell))) <= 24;
  }
  const Rgb wanted = rgb_of(kv::pictures::foreground_colour(cell));
  int best = 255;
  for (int y = top; y < top + cell_height_px; ++y) {
    for (int x = left; x < left + cell_width_px; ++x) best = std::min(best, distance(image.at(x, y), wanted));
  }
  seen = "nearest pixel " + std::to_string(best) + " away";
  return best <= 64;
}

struct Sample {
  int row;
  int column;
};

// A spread of cells worth looking at: two of each character colour, two of
// each background colour, three blank ones; only cells `usable` allows.
template <typename Usable>
std::vector<Sample> samples_of(const Grid& screen, Usable usable) {
  std::vector<Sample> chosen;
  std::map<std::string, int> taken;
  const int count = screen.rows * screen.columns;
  for (int k = 0; k < count; ++k) {
    const int i = static_cast<int>(static_cast<long>(k) * 7919 % count);
    const int row = i / screen.columns + 1;
    const int column = i % screen.columns + 1;
    if (!usable(row, column)) continue;
    const Cell& cell = screen.at(row, column);
    std::string kind;
    int most = 2;
    if (ascii_glyph(cell)) {
      kind = std::string("f") + kv::pictures::foreground_colour(cell);
    } else if (cell.text.empty()) {
      kind = std::string("b") + kv::pictures::background_colour(cell);
      if (cell.background < 0) most = 3;
    } else {
      continue;
    }
    if (taken[kind]++ < most) chosen.push_back({row, column});
  }
  return chosen;
}

int check_cells(const std::string& what, const Image& image, const Grid& screen,
                const std::vector<Sample>& samples) {
  int faults = 0;
  for (const Sample& sample : samples) {
    const Cell& cell = screen.at(sample.row, sample.column);
    std::string seen;
    if (!shows(image, sample.row, sample.column, cell, seen)) {
      ++faults;
      if (what.empty()) continue;  // a try that may be repeated
      std::fprintf(stderr, "%s: row %d column %d should show \"%s\" in %s on %s; %s\n",
                   what.c_str(), sample.row, sample.column, cell.text.c_str(),
                   kv::pictures::foreground_colour(cell), kv::pictures::background_colour(cell),
                   seen.c_str());
    }
  }
  return faults;
}

bool size_matches(const std::string& what, const Image& image, const Grid& screen) {
  if (image.width == screen.columns * kv::pictures::cell_width_px &&
      image.height == screen.rows * kv::pictures::cell_height_px) {
    return true;
  }
  std::fprintf(stderr, "%s: the screenshot is %dx%d pixels\n", what.c_str(), image.width,
               image.height);
  return false;
}

// Writes a copy of the animation `file` that stands still at `at_ns`: every
// frame's animation paused, as far on as that moment.
bool paused_copy(const std::string& file, std::int64_t at_ns, const std::string& copy) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string svg = text.str();
  const std::size_t end = svg.find("</style>");
  if (end == std::string::npos) return false;
  char rule[160];
  std::snprintf(rule, sizeof rule,
                "g[style]{animation-play-state:paused!important;animation-delay:-%.3fs!important}\n",
                static_cast<double>(at_ns) / 1e9);
  svg.insert(end, rule);
  std::ofstream out(copy, std::ios::binary | std::ios::trunc);
  out << svg;
  return static_cast<bool>(out.flush());
}

// The frame shown at `at_ns`.
const Grid& frame_at(const std::vector<kv::pictures::Frame>& frames, std::int64_t at_ns) {
  std::size_t shown = 0;
  while (shown + 1 < frames.size() && frames[shown + 1].at_ns <= at_ns) ++shown;
  return frames[shown].screen;
}

// Whether the cell stays the same for `margin_ns` either side of `at_ns`, so
// that a browser that shows the moment a little early or late still shows it.
bool steady(const std::vector<kv::pictures::Frame>& frames, std::int64_t at_ns, int row,
            int column) {
  constexpr std::int64_t margin_ns = 250'000'000;
  const Cell& cell = frame_at(frames, at_ns).at(row, column);
  for (const kv::pictures::Frame& frame : frames) {
    if (frame.at_ns < at_ns - margin_ns || frame.at_ns > at_ns + margin_ns) continue;
    if (!kv::pictures::same_cell(frame.screen.at(row, column), cell)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kv::pictures;
  if (argc != 2) {
    std::fprintf(stderr, "usage: kv_picture_check DIR\n");
    return 2;
  }
  const std::string directory = argv[1];
  char scratch_template[] = "/tmp/kv_picture_check.XXXXXX";
  if (mkdtemp(scratch_template) == nullptr) return 1;
  const std::string scratch = scratch_template;
  int faults = 0;

  for (std::size_t i = 0; i < still_count; ++i) {
    const Still& still = stills[i];
    const kv::DisplayProgram& program = program_named(still.program);
    const Grid screen = screen_at(program, still.size, moment_of(program, still.size, still.at));
    const std::string file = directory + "/" + still.file;
    const std::string png = scratch + "/still.png";
    Image image;
    if (!screenshot(file, screen.columns * cell_width_px, screen.rows * cell_height_px, 0, png,
                    scratch) ||
        !read_png(png, image) || !size_matches(file, image, screen)) {
      ++faults;
      continue;
    }
    std::vector<Sample> samples = samples_of(screen, [](int, int) { return true; });
    int wrong = check_cells(file, image, screen, samples);
    std::printf("%s: %zu cells looked at, %d wrong\n", file.c_str(), samples.size(), wrong);
    faults += wrong;
  }

  for (std::size_t i = 0; i < animation_count; ++i) {
    const Animation& animation = animations[i];
    const std::vector<Frame> frames = frames_of(animation);
    const std::int64_t length = length_of(animation);
    std::int64_t moments[2] = {length * 3 / 10, length * 7 / 10};
    // Two moments, one in each half, between which some steady cell changes.
    auto usable = [&](int row, int column) {
      return steady(frames, moments[0], row, column) && steady(frames, moments[1], row, column);
    };
    auto changes = [&](int row, int column) {
      return usable(row, column) && !same_cell(frame_at(frames, moments[0]).at(row, column),
                                               frame_at(frames, moments[1]).at(row, column));
    };
    bool found = false;
    for (int early = 2; early <= 4 && !found; ++early) {
      for (int late = 6; late <= 8 && !found; ++late) {
        // Halfway between two frames, where no frame is about to show.
        moments[0] = length * early / 10 / frame_ns * frame_ns + frame_ns / 2;
        moments[1] = length * late / 10 / frame_ns * frame_ns + frame_ns / 2;
        found = !samples_of(frame_at(frames, moments[0]), changes).empty();
      }
    }
    const Grid& first = frame_at(frames, moments[0]);
    const Grid& second = frame_at(frames, moments[1]);
    const std::string file = directory + "/" + animation.file;
    const int width = first.columns * cell_width_px;
    const int height = first.rows * cell_height_px;
    int looked = 0;
    int wrong = 0;
    int changed = 0;
    Image images[2];
    std::vector<Sample> samples[2];
    for (int m = 0; m < 2; ++m) {
      const Grid& screen = m == 0 ? first : second;
      // Cells that change between the two moments, and a spread of the rest.
      samples[m] = samples_of(screen, changes);
      changed += static_cast<int>(samples[m].size());
      for (const Sample& sample : samples_of(screen, usable)) {
        if (!changes(sample.row, sample.column)) samples[m].push_back(sample);
      }
      looked += static_cast<int>(samples[m].size());
      const std::string copy = scratch + "/paused.svg";
      const std::string png = scratch + "/moment" + std::to_string(m) + ".png";
      if (!paused_copy(file, moments[m], copy) || !screenshot(copy, width, height, 0, png, scratch) ||
          !read_png(png, images[m]) || !size_matches(file, images[m], first)) {
        ++wrong;
        continue;
      }
      const std::string what = file + " paused at " + std::to_string(moments[m] / 1'000'000) + " ms";
      wrong += check_cells(what, images[m], screen, samples[m]);
      // Every pixel as a still of the model's screen at that moment draws it:
      // the frames before it add up to that screen.
      const std::string still = scratch + "/moment.svg";
      const std::string still_png = scratch + "/moment-still.png";
      Image whole;
      std::ofstream(still, std::ios::binary | std::ios::trunc) << still_svg(screen, "moment");
      if (!screenshot(still, width, height, 0, still_png, scratch) || !read_png(still_png, whole) ||
          whole.pixels != images[m].pixels) {
        std::fprintf(stderr, "%s: not the screen the model has then (compare %s with %s)\n",
                     what.c_str(), png.c_str(), still_png.c_str());
        ++wrong;
      }
    }
    if (changed == 0 || images[0].pixels == images[1].pixels) {
      std::fprintf(stderr, "%s: the two moments look alike\n", file.c_str());
      ++wrong;
    }
    // Unchanged, on the browser's virtual clock, it has reached the second
    // moment by itself. That clock now and then fails to start, so a few tries.
    const int budget_ms = static_cast<int>(moments[1] / 1'000'000);
    const std::string what = file + " played for " + std::to_string(budget_ms) + " ms";
    int played_wrong = 1;
    for (int attempt = 0; attempt < 3 && played_wrong != 0; ++attempt) {
      Image image;
      const std::string png = scratch + "/played.png";
      played_wrong = 1;
      if (screenshot(file, width, height, budget_ms, png, scratch) && read_png(png, image) &&
          size_matches(file, image, first)) {
        played_wrong = check_cells(attempt < 2 ? std::string() : what, image, second, samples[1]);
      }
    }
    wrong += played_wrong;
    std::printf("%s: two moments, each pixel for pixel as a still of its screen; %d cells "
                "looked at (%d changed between them), %d wrong\n",
                file.c_str(), looked, changed, wrong);
    faults += wrong;
  }
  if (faults != 0) {
    std::printf("kv_picture_check: %d faults; the screenshots are in %s\n", faults, scratch.c_str());
    return 1;
  }
  std::filesystem::remove_all(scratch);
  std::printf("the browser shows every picture as the screen model has it\n");
  return 0;
}
