// The installed manual pages as man shows them: the paths of the prefix
// they were installed under, no warning at any width, no word or quote
// broken at a line's end, the same options as the command's --help, the
// overview page they point to, and one wording of where your own table
// is looked for.
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include "harness/text.h"
#include "tests/install/installed_suite.h"

namespace kv::testing {
namespace {

struct Rendered {
  std::string out;
  std::string err;
};

// Runs a shell command; what it wrote on standard output and error.
Rendered run(const std::string& command, const std::string& scratch) {
  Rendered r;
  const std::string err_file = scratch + "/stderr";
  r.out = run_shell(command + " 2>'" + err_file + "'").out;
  std::ifstream in(err_file);
  r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return r;
}

class ManPages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/man", X_OK) != 0) GTEST_SKIP() << "man is not installed";
    ASSERT_TRUE(suite_.installed()) << suite_.log();
  }

  // The page of `name` as man shows it `width` columns wide, warnings on;
  // the overview page for "screen-suite".
  Rendered page(const std::string& name, int width) {
    const std::string file = name == kOverview ? suite_.overview_page() : suite_.man_page(name);
    return run("MANWIDTH=" + std::to_string(width) + " MAN_KEEP_FORMATTING= LC_ALL=C.UTF-8 man --warnings -l '" +
                   file + "'",
               suite_.prefix());
  }

  static constexpr const char* kOverview = "screen-suite";

  InstalledSuite suite_;
};

TEST_F(ManPages, NameThePathsOfTheirInstall) {
  const std::string prefix = suite_.prefix();
  for (const std::string& name : installed_programs()) {
    SCOPED_TRACE(name);
    // Wide enough that no path is broken.
    const std::string text = page(name, 400).out;
    ASSERT_TRUE(has(text, "kv-" + name)) << text;
    EXPECT_FALSE(has(text, "/usr/local")) << text;
    EXPECT_TRUE(has(text, suite_.program_dir() + "/")) << text;
    EXPECT_TRUE(has(text, prefix + "/share/bash-completion/completions/kv-" + name)) << text;
    EXPECT_TRUE(has(text, prefix + "/share/zsh/site-functions/_kv-" + name)) << text;
    if (name == "launcher") {
      // The table as --check names it, and the lock screen's command.
      EXPECT_TRUE(has(text, suite_.program_dir() + "/KV_SHUT.TBL:3: empty line")) << text;
      EXPECT_TRUE(has(text, "set -g lock-command " + suite_.command("launcher"))) << text;
    } else {
      EXPECT_TRUE(has(text, suite_.program_dir() + "/" + name + "\n")) << text;
      EXPECT_TRUE(has(text, suite_.command(name) + "\n")) << text;
    }
  }
}

// At any width a line never ends in a word cut at a hyphen or an opening
// quote cut from what it quotes (a dash or a minus standing alone between
// spaces may end one); from 80 columns up man warns of nothing (narrower,
// a path or an example line may not fit).
TEST_F(ManPages, RenderWithoutWarningsOrBrokenWords) {
  const std::regex broken("[^ ](\u2010|-|\u2212|\u201c|\u2018)$");
  std::vector<std::string> names = installed_programs();
  names.push_back(kOverview);
  for (const std::string& name : names) {
    for (int width : {40, 52, 66, 80, 100, 132}) {
      SCOPED_TRACE(name + " at " + std::to_string(width) + " columns");
      Rendered r = page(name, width);
      ASSERT_FALSE(r.out.empty());
      if (width >= 80) {
        EXPECT_EQ(r.err, "");
      }
      std::istringstream lines(r.out);
      for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(std::regex_search(line, broken)) << line;
      }
    }
  }
}

// The overview page is installed in section 7 with the paths of its
// install, and every program's page points to it.
TEST_F(ManPages, OverviewIsInstalledAndEveryPagePointsToIt) {
  const std::string overview = page(kOverview, 400).out;
  ASSERT_TRUE(has(overview, "kv-screen-suite")) << overview;
  EXPECT_TRUE(has(overview, "set -g lock-command " + suite_.command("launcher") + "\n")) << overview;
  EXPECT_TRUE(has(overview, "cp " + suite_.program_dir() + "/KV_SHUT.TBL ~/.config/kv-screen-suite/"))
      << overview;
  EXPECT_FALSE(has(overview, "/usr/local")) << overview;
  for (const std::string& name : installed_programs()) {
    EXPECT_TRUE(has(page(name, 400).out, "kv-screen-suite(7)")) << name;
  }
}

// Text with every run of blanks and line ends as one space, and without
// the backticks of Markdown.
std::string words_of(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '`') continue;
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where your own table is looked for is said in the same words by the
// launcher's --help, its page, the overview page and both READMEs.
TEST_F(ManPages, SayWhereYourOwnTableIsInOneWording) {
  const std::string words = words_of(file_text(std::string(KV_SOURCE_DIR) + "/launcher/own_table.txt"));
  ASSERT_TRUE(has(words, "XDG_CONFIG_HOME")) << words;
  const struct {
    const char* where;
    std::string text;
  } places[] = {
      {"--help", run_shell("'" + suite_.command("launcher") + "' --help").out},
      {"kv-launcher(6)", page("launcher", 400).out},
      {"kv-screen-suite(7)", page(kOverview, 400).out},
      {"README.md", file_text(std::string(KV_SOURCE_DIR) + "/README.md")},
      {"README.Debian", file_text(std::string(KV_SOURCE_DIR) + "/debian/kv-screen-suite.README.Debian")},
  };
  for (const auto& place : places) {
    EXPECT_TRUE(has(words_of(place.text), words)) << place.where << ":\n" << place.text;
  }
}

// The --names on the lines of `text` that `tag` finds.
std::set<std::string> option_names(const std::string& text, const std::regex& tag) {
  std::set<std::string> names;
  const std::regex option("--[a-z][a-z-]*");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!std::regex_search(line, tag)) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it) {
      names.insert(it->str());
    }
  }
  return names;
}

// A section of a rendered page: from its heading up to the next heading,
// a line that starts in the first column.
std::string section(const std::string& text, const std::string& heading) {
  std::size_t start = text.find("\n" + heading + "\n");
  if (start == std::string::npos) return "";
  std::size_t end = start + heading.size() + 2;
  while (end < text.size() && (text[end] == ' ' || text[end] == '\n')) {
    end = text.find('\n', end);
    if (end == std::string::npos) return text.substr(start);
    ++end;
  }
  return text.substr(start, end - start);
}

// The options listed in the page's OPTIONS, each tag's --names, are the
// options --help lists.
TEST_F(ManPages, ListTheOptionsOfHelp) {
  for (const std::string& name : installed_programs()) {
    SCOPED_TRACE(name);
    const std::string options = section(page(name, 80).out, "OPTIONS");
    ASSERT_FALSE(options.empty());
    // A tag in column 8, as man sets a tagged paragraph.
    const std::set<std::string> in_page = option_names(options, std::regex("^       -"));
    std::set<std::string> in_help;
    for (const HelpOption& option : help_options(suite_.command(name))) in_help.insert(option.name);
    ASSERT_FALSE(in_help.empty()) << run_shell("'" + suite_.command(name) + "' --help").out;
    EXPECT_EQ(in_page, in_help) << options;
  }
}

}  // namespace
}  // namespace kv::testing
