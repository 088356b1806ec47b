// Whether a terminal erases in the colour in force, from its terminfo
// description and its name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "toolkit/posix/terminfo.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the test's span, as it was after.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The descriptions the system ships (ncurses-base) and names without one.
TEST(Terminfo, ErasesInCurrentColour) {
  ScopedEnvironment terminfo("TERMINFO", nullptr);
  ScopedEnvironment dirs("TERMINFO_DIRS", nullptr);
  ScopedEnvironment home("HOME", "/nonexistent");
  struct Case {
    const char* term;
    bool in_tmux;
    bool erases;
  } cases[] = {
      {"xterm", false, true},
      {"xterm-256color", false, true},
      {"linux", false, true},
      {"screen", false, false},
      {"screen-256color", false, false},
      {"screen.xterm-256color", false, false},
      {"screen-bce", false, true},
      {"vt100", false, false},
      {"tmux-256color", false, true},    // tmux erases in colour; its description does not say so
      {"screen", true, true},            // tmux's default TERM
      {"screen.kv-none", false, false},  // no description: GNU screen by its name
      {"screen-kv-none-bce", false, true},
      {"kv-none", false, true},  // no description: taken to erase in colour, as today
      {nullptr, false, true},
      {"", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term == nullptr ? "(unset)" : c.term) + (c.in_tmux ? " in tmux" : ""));
    EXPECT_EQ(erases_in_current_colour(c.term, c.in_tmux), c.erases);
  }
}

// A description of one's own ($TERMINFO, ~/.terminfo, $TERMINFO_DIRS)
// comes before the system's, in either file layout; a name with a slash
// reads no file.
TEST(Terminfo, FindsDescriptionsWhereNcursesLooks) {
  char name[] = "/tmp/kv_terminfo_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const fs::path root = name;
  const fs::path source = root / "kv.src";
  std::ofstream(source) << "kv-own|a terminal of our own, bce, use=vt100,\n"
                           "xterm|xterm without bce, use=vt100,\n";
  const fs::path own = root / "own";
  fs::create_directory(own);
  ASSERT_EQ(std::system(("tic -o " + own.string() + " " + source.string() + " 2>/dev/null").c_str()), 0);
  ASSERT_TRUE(fs::exists(own / "k" / "kv-own"));
  const fs::path hexed = root / "hexed";
  fs::create_directories(hexed / "6b");
  fs::copy_file(own / "k" / "kv-own", hexed / "6b" / "kv-own");
  fs::create_directories(root / "home" / ".terminfo");
  fs::copy(own, root / "home" / ".terminfo", fs::copy_options::recursive);

  const std::string none;  // unset
  const std::string dirs = ":" + own.string();
  struct Case {
    const char* name;
    std::string terminfo;
    std::string dirs;
    std::string home;
    const char* term;
    std::optional<bool> flag;
  } cases[] = {
      {"the system's", none, none, none, "xterm", true},
      {"TERMINFO first", own, none, none, "xterm", false},
      {"TERMINFO, then the system's", own, none, none, "screen", false},
      {"TERMINFO in hex", hexed, none, none, "kv-own", true},
      {"TERMINFO_DIRS", none, dirs, none, "kv-own", true},
      {"an empty entry is the system's", none, dirs, none, "xterm", true},
      {"~/.terminfo", none, none, root / "home", "kv-own", true},
      {"no such description", none, none, none, "kv-own", std::nullopt},
      {"a path is no name", none, none, none, "../k/kv-own", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnvironment terminfo("TERMINFO", c.terminfo.empty() ? nullptr : c.terminfo.c_str());
    ScopedEnvironment dirs_set("TERMINFO_DIRS", c.dirs.empty() ? nullptr : c.dirs.c_str());
    ScopedEnvironment home("HOME", c.home.empty() ? "/nonexistent" : c.home.c_str());
    EXPECT_EQ(terminfo_back_colour_erase(c.term), c.flag);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace kv
