// kv_pictures DIR: draws the README's pictures into DIR.
// kv_pictures --text FILE [SECONDS]: shows as text the screen of one still
// (SECONDS later or earlier), for choosing the moments.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/pictures/pictures.h"

int main(int argc, char** argv) {
  using namespace kv::pictures;
  if (argc >= 3 && std::strcmp(argv[1], "--text") == 0) {
    for (std::size_t i = 0; i < still_count; ++i) {
      const Still& still = stills[i];
      if (std::strcmp(still.file, argv[2]) != 0) continue;
      const kv::DisplayProgram& program = program_named(still.program);
      std::int64_t at = moment_of(program, still.size, still.at);
      if (argc > 3) at += static_cast<std::int64_t>(std::atof(argv[3]) * 1e9);
      std::printf("%s at %.3f s\n", still.file, static_cast<double>(at) / 1e9);
      Grid grid = screen_at(program, still.size, at);
      for (int row = 1; row <= grid.rows; ++row) {
        for (int column = 1; column <= grid.columns; ++column) {
          const std::string& text = grid.at(row, column).text;
          std::fputs(text.empty() ? " " : text.c_str(), stdout);
        }
        std::fputs("|\n", stdout);
      }
      return 0;
    }
    std::fprintf(stderr, "kv_pictures: no still %s\n", argv[2]);
    return 2;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: kv_pictures DIR | kv_pictures --text FILE [SECONDS]\n");
    return 2;
  }
  return draw_pictures(argv[1]) ? 0 : 1;
}
