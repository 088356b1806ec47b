// The pictures: the committed ones are what the programs draw today, the
// host keeps the terminal's pace, an animation's frame holds only what
// changed, and the shell session fills any screen.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "harness/glyphs.h"
#include "harness/screen_model.h"
#include "tools/pictures/paced_host.h"
#include "tools/pictures/pictures.h"
#include "tools/pictures/session.h"
#include "tools/pictures/svg.h"

namespace kv::pictures {
namespace {

std::string contents_of(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(Pictures, TheCommittedOnesAreWhatTheProgramsDrawNow) {
  const std::filesystem::path committed = KV_PICTURES_DIR;
  std::string scratch = (std::filesystem::temp_directory_path() / "kv_pictures_test.XXXXXX").string();
  ASSERT_NE(mkdtemp(scratch.data()), nullptr);
  const std::filesystem::path drawn = scratch;
  ASSERT_TRUE(draw_pictures(drawn.c_str()));
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(drawn)) {
    const std::string name = entry.path().filename();
    names.insert(name);
    EXPECT_TRUE(contents_of(entry.path()) == contents_of(committed / name))
        << "docs/pictures/" << name << " is not what the programs draw now: run `make pictures`";
  }
  for (const auto& entry : std::filesystem::directory_iterator(committed)) {
    EXPECT_TRUE(names.count(entry.path().filename()) == 1)
        << "docs/pictures/" << entry.path().filename().string()
        << " is drawn no more: run `make pictures` and remove it";
  }
  std::filesystem::remove_all(drawn);
}

// Every display program of the build has its pictures (a still at 80 by 24
// and at 132 by 36, and an animation for the README), and every picture is
// of a display program of the build.
TEST(Pictures, EveryDisplayProgramHasItsOwn) {
  const ScreenSize standard{24, 80};
  const ScreenSize wide{36, 132};
  for (const DisplayProgram& program : display_programs) {
    const std::string_view name = program.name;
    bool has_standard = false;
    bool has_wide = false;
    bool has_animation = false;
    for (std::size_t i = 0; i < still_count; ++i) {
      if (stills[i].program != name) continue;
      has_standard = has_standard || stills[i].size == standard;
      has_wide = has_wide || stills[i].size == wide;
    }
    for (std::size_t i = 0; i < animation_count; ++i) {
      has_animation = has_animation || animations[i].program == name;
    }
    const std::string where = " of " + std::string(name) + " in tools/pictures/pictures.cpp";
    EXPECT_TRUE(has_standard) << "no still at 80 by 24" << where;
    EXPECT_TRUE(has_wide) << "no still at 132 by 36" << where;
    EXPECT_TRUE(has_animation) << "no animation" << where;
  }
  for (std::size_t i = 0; i < still_count; ++i) {
    EXPECT_NO_THROW(program_named(stills[i].program)) << stills[i].file;
  }
  for (std::size_t i = 0; i < animation_count; ++i) {
    EXPECT_NO_THROW(program_named(animations[i].program)) << animations[i].file;
  }
}

// Each thing a program does costs what the terminal host charges for it, and
// a whole-second wait ends a millisecond past the clock's next second.
TEST(PacedHost, KeepsTheTerminalsPace) {
  struct Case {
    const char* what;
    void (*act)(PacedHost&);
    std::int64_t cost_ns;
  };
  const Case cases[] = {
      {"a key poll", [](PacedHost& host) { host.poll_event(); }, 50'000},
      {"a busy delay", [](PacedHost& host) { host.busy_delay(32'000); }, 8'000'000},
      {"ten bytes", [](PacedHost& host) { host.write("0123456789", 10); }, 500'000},
      {"a wait from 42.50 s", [](PacedHost& host) { host.clock_wait(); }, 501'000'000},
  };
  for (const Case& c : cases) {
    PacedHost host(ScreenSize{}, TimeRecord{21, 7, 42, 50});
    c.act(host);
    EXPECT_EQ(host.elapsed_ns(), c.cost_ns) << c.what;
  }
  PacedHost host(ScreenSize{}, TimeRecord{23, 59, 59, 99});
  host.busy_delay(40'000);  // 10 ms
  TimeRecord now = host.local_time();
  EXPECT_EQ(now.hour, 0);
  EXPECT_EQ(now.minute, 0);
  EXPECT_EQ(now.second, 0);
  EXPECT_EQ(now.hundredths, 0);
}

// The screen at a moment shows what was written before the last pause, as a
// terminal shows only what the host has sent; output that runs on alone is
// sent once it is 66 ms ahead.
TEST(Recording, AMomentShowsWhatWasSentBeforeIt) {
  const DisplayProgram program{"test", [](Services& io) {
                                 io.put_text("\x1b[01;01HA");
                                 io.busy_delay(4'000'000);  // one second
                                 io.put_text("\x1b[01;01HB");
                                 std::string moves;  // 100 ms of output
                                 for (int i = 0; i < 250; ++i) moves += "\x1b[02;01H";
                                 io.put_text(moves.c_str());
                                 io.put_text("\x1b[01;01HC");
                                 io.busy_delay(4'000'000);
                                 return 0;
                               }};
  const struct {
    std::int64_t at_ns;
    const char* shown;
  } cases[] = {{500'000'000, "A"}, {1'050'000'000, "B"}, {1'500'000'000, "C"}};
  for (const auto& c : cases) {
    EXPECT_EQ(screen_at(program, ScreenSize{3, 10}, c.at_ns).at(1, 1).text, c.shown) << c.at_ns;
  }
}

// An animation of two windows plays the second right after the first, from
// the later moment of the same run.
TEST(Recording, AnAnimationCutsFromOneWindowToTheNext) {
  const ScreenSize size{24, 80};
  const Moment call{testing::kCallSjis.data(), 0.0};
  const Animation animation{"test", "duel", size, {{{nullptr, 0.0}, 1.0}, {call, 0.5}}};
  const std::vector<Frame> frames = frames_of(animation);
  EXPECT_EQ(length_of(animation), 1'500'000'000);
  ASSERT_EQ(frames.size(), 30u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].at_ns, static_cast<std::int64_t>(i) * frame_ns);
  }
  const DisplayProgram& duel = program_named("duel");
  const Grid at_call = screen_at(duel, size, moment_of(duel, size, call));
  EXPECT_EQ(frames[20].screen.cells.size(), at_call.cells.size());
  for (std::size_t i = 0; i < at_call.cells.size(); ++i) {
    ASSERT_TRUE(same_cell(frames[20].screen.cells[i], at_call.cells[i])) << "cell " << i;
  }
}

Grid grid_of_text(std::initializer_list<const char*> rows) {
  testing::ScreenModel screen(static_cast<int>(rows.size()),
                              static_cast<int>(std::string_view(*rows.begin()).size()));
  std::string bytes;
  int row = 1;
  for (const char* text : rows) bytes += "\x1b[" + std::to_string(row++) + ";1H" + text;
  screen.feed_utf8(bytes);
  return grid_of(screen);
}

TEST(AnimationSvg, AFrameHoldsOnlyTheCellsThatChanged) {
  std::vector<Frame> frames = {{0, grid_of_text({"ab  ", "    "})},
                               {500'000'000, grid_of_text({"ab  ", " \x1b[31mK\x1b[0m  "})},
                               {750'000'000, grid_of_text({"ab  ", " \x1b[31mK\x1b[0m  "})},
                               {900'000'000, grid_of_text({"a   ", " \x1b[31mK\x1b[0m  "})}};
  std::string svg = animation_svg(frames, 1'000'000'000, "test");
  // The unchanged third frame is left out; the others each paint one cell.
  EXPECT_NE(svg.find("@keyframes k1{0%{visibility:hidden}50.000%{visibility:visible}}"),
            std::string::npos);
  EXPECT_NE(svg.find("@keyframes k2{0%{visibility:hidden}90.000%{visibility:visible}}"),
            std::string::npos);
  EXPECT_EQ(svg.find("k3"), std::string::npos);
  const std::size_t second = svg.find("<g style=\"animation-name:k1\">");
  const std::size_t third = svg.find("<g style=\"animation-name:k2\">");
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(third, std::string::npos);
  const std::string k1 = svg.substr(second, third - second);
  const std::string k2 = svg.substr(third);
  EXPECT_NE(k1.find("d=\"M1 2h1v2h-1z\""), std::string::npos) << k1;
  EXPECT_NE(k1.find("class=\"f1\" x=\"1.5\""), std::string::npos) << k1;
  EXPECT_EQ(k1.find(">ab<"), std::string::npos) << k1;
  EXPECT_NE(k2.find("d=\"M1 0h1v2h-1z\""), std::string::npos) << k2;  // b erased
  EXPECT_EQ(k2.find("<text"), std::string::npos) << k2;
}

// Every row but the last shows some of the session, and the command stands
// at the prompt on the row above the cursor, whatever the size.
TEST(ShellSession, FillsAnyScreen) {
  const ScreenSize sizes[] = {{24, 80}, {36, 132}, {60, 200}, {10, 30}};
  for (ScreenSize size : sizes) {
    testing::ScreenModel screen(size.rows, size.columns);
    screen.feed_utf8(shell_session(size.rows, size.columns, "kv-spiral"));
    for (int row = 1; row < size.rows; ++row) {
      EXPECT_NE(screen.row_text(row).find_first_not_of(' '), std::string::npos)
          << size.columns << "x" << size.rows << " row " << row;
    }
    EXPECT_NE(screen.row_text(size.rows - 1).find("$ kv-spiral"), std::string::npos);
    EXPECT_EQ(screen.cursor_row(), size.rows);
    EXPECT_EQ(screen.cursor_column(), 1);
  }
}

}  // namespace
}  // namespace kv::pictures
