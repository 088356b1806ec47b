// Draws the README's pictures from the real display programs: each runs on
// the scripted host with a fixed clock, a key arrives after a fixed number of
// polls, and the 80 by 24 cells of the screen model it leaves are written as
// a coloured SVG.
//   kv_pictures DIR          write DIR/<program>.svg for each program
//   kv_pictures --text NAME [POLLS]   show one program's screen as text
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "bounce/bounce.h"
#include "duel/duel.h"
#include "scatter/scatter.h"
#include "spiral/spiral.h"
#include "tests/support/scripted_host.h"
#include "tests/support/screen_model.h"
#include "toolkit/console/escape.h"

namespace {

using kv::testing::ScreenModel;
using kv::testing::ScriptedHost;

struct Picture {
  const char* name;
  int (*run)(kv::Services&);
  std::uint64_t polls;  // the key arrives once this many polls were made
  // Stop instead while the call of a meeting is shown: duel looks at the
  // keyboard only between steps, after the call is gone.
  bool stop_during_call = false;
};

constexpr Picture kPictures[] = {
    {"spiral", kv::spiral::run, 60'000},
    {"duel", kv::duel::run, 1'000'000, true},
    {"bounce", kv::bounce::run, 1'200},
    {"scatter", kv::scatter::run, 1'100},
};

// Thrown from the clock to leave a program in the middle of its run.
struct Stop {};

// The scripted host, stopping at the first clock wait once the call of a
// meeting ("ﾎﾟ ﾝ" in Shift-JIS) has been written.
class PictureHost : public ScriptedHost {
 public:
  bool stop_during_call = false;
  bool call_shown = false;
  bool clock_wait() override {
    if (stop_during_call && call_shown) throw Stop{};
    return ScriptedHost::clock_wait();
  }
};

// What the terminal showed before the program started: the programs that
// never clear the screen eat their way through it.
constexpr const char* kBackdrop[] = {
    "$ man kv-launcher",
    "KV-LAUNCHER(6)                   Games Manual                   KV-LAUNCHER(6)",
    "",
    "NAME",
    "       kv-launcher - start one of the KV screen animations at random",
    "",
    "SYNOPSIS",
    "       kv-launcher",
    "",
    "DESCRIPTION",
    "       kv-launcher reads the table file KV_SHUT.TBL in the directory of its",
    "       own executable, checks every line of it, picks one line at random",
    "       and runs it as a command through sh(1), with its own directory",
    "       first in PATH, so that a line such as scatter starts the program",
    "       installed beside it.  It waits until the command has ended and",
    "       ends itself.  It takes no arguments (any given are ignored) and",
    "       writes nothing on the screen before it runs the command.",
    "",
    "       Its directory is that of its real executable, found through",
    "       /proc/self/exe, so starting it through a symbolic link, as",
    "       bin/kv-launcher is installed, still finds the table and the",
    "       programs beside it.",
    "",
    " Manual page kv-launcher(6) line 1 (press h for help or q to quit)",
};

// Runs one program to its end and returns the screen it left.
void take(const Picture& picture, std::uint64_t polls, ScreenModel& screen) {
  std::string backdrop;
  for (int row = 0; row < 24; ++row) {
    backdrop += "\x1b[" + std::to_string(row + 1) + ";1H" + kBackdrop[row];
  }
  screen.feed_utf8(backdrop);
  PictureHost host;
  host.set_time(21, 7, 42, 50);
  host.tick_per_reading = 1;
  host.add_key(polls, 'q');
  host.stop_during_call = picture.stop_during_call;
  host.sink = [&](const char* bytes, std::size_t count) {
    std::string_view written(bytes, count);
    if (written.find("\xCE\xDF\x20\xDD") != std::string_view::npos) host.call_shown = true;
    screen.feed_sjis(written);
  };
  kv::Services io(host);
  try {
    picture.run(io);
  } catch (const Stop&) {
  }
}

// The xterm palette; index 0 to 7 are the colours of codes 30 to 37.
constexpr const char* kPalette[16] = {
    "#000000", "#cd0000", "#00cd00", "#cdcd00", "#2f6fee", "#cd00cd", "#00cdcd", "#e5e5e5",
    "#7f7f7f", "#ff0000", "#00ff00", "#ffff00", "#5c5cff", "#ff00ff", "#00ffff", "#ffffff"};
constexpr const char* kDefaultForeground = "#bfbfbf";
constexpr const char* kDefaultBackground = "#101010";

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string svg(const ScreenModel& screen, const char* title) {
  constexpr int kWidth = 9;
  constexpr int kHeight = 18;
  const int width = screen.columns() * kWidth;
  const int height = screen.rows() * kHeight;
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                    std::to_string(width) + " " + std::to_string(height) + "\">\n";
  out += std::string("<title>") + title + ", 80 by 24</title>\n";
  out += std::string("<rect width=\"100%\" height=\"100%\" fill=\"") + kDefaultBackground + "\"/>\n";
  out += "<g font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"15\" "
         "text-anchor=\"middle\" xml:space=\"preserve\">\n";
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      kv::testing::Cell cell = screen.cell(row, column);
      const int x = (column - 1) * kWidth;
      const int y = (row - 1) * kHeight;
      if (cell.background >= 0 && cell.background < 16) {
        out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
               std::to_string(kWidth * cell.width) + "\" height=\"" + std::to_string(kHeight) +
               "\" fill=\"" + kPalette[cell.background] + "\"/>\n";
      }
      if (screen.blank(row, column)) continue;
      const char* colour = cell.foreground >= 0 && cell.foreground < 16 ? kPalette[cell.foreground]
                                                                        : kDefaultForeground;
      out += "<text x=\"" + std::to_string(x + kWidth * cell.width / 2) + "\" y=\"" +
             std::to_string(y + kHeight - 5) + "\" fill=\"" + colour + "\">" + escaped(cell.text) +
             "</text>\n";
    }
  }
  out += "</g>\n</svg>\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--text") == 0) {
    for (const Picture& picture : kPictures) {
      if (std::strcmp(picture.name, argv[2]) != 0) continue;
      ScreenModel screen;
      take(picture, argc > 3 ? std::strtoull(argv[3], nullptr, 10) : picture.polls, screen);
      for (int row = 1; row <= screen.rows(); ++row) std::printf("%s\n", screen.row_text(row).c_str());
      return 0;
    }
    std::fprintf(stderr, "kv_pictures: no program %s\n", argv[2]);
    return 2;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: kv_pictures DIR | kv_pictures --text NAME [POLLS]\n");
    return 2;
  }
  for (const Picture& picture : kPictures) {
    ScreenModel screen;
    take(picture, picture.polls, screen);
    std::string path = std::string(argv[1]) + "/" + picture.name + ".svg";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << svg(screen, picture.name);
    if (!file.flush()) {
      std::fprintf(stderr, "kv_pictures: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
