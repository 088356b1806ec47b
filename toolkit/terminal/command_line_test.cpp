// The shared command line: help, version, settings over the environment,
// a program's own options, and the refusals.
#include "toolkit/terminal/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kv {
namespace {

constexpr ProgramOption kOptions[] = {{"check", nullptr, "check the table"},
                                      {"run", "N", "run line N"}};
constexpr ProgramInfo kProgram{"probe", "A program for tests.", "It does nothing.\n", kOptions, 2};

struct Result {
  std::vector<std::string> words;  // the values point into these
  CommandLine line;
  std::string out;
  std::string err;
};

Result read(std::vector<std::string> words) {
  Result r;
  r.words = std::move(words);
  r.words.insert(r.words.begin(), "probe");
  std::vector<char*> argv;
  for (auto& w : r.words) argv.push_back(w.data());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  r.line = read_command_line(static_cast<int>(argv.size()), argv.data(), kProgram);
  r.out = ::testing::internal::GetCapturedStdout();
  r.err = ::testing::internal::GetCapturedStderr();
  return r;
}

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KV_PACE");
    unsetenv("KV_SIZE");
    unsetenv("KV_KEEP_SCREEN");
    unsetenv("KV_BACKGROUND");
    setenv("KV_ENCODING", "sjis", 1);
  }
  void TearDown() override {
    for (const char* name : {"KV_PACE", "KV_SIZE", "KV_ENCODING", "KV_KEEP_SCREEN", "KV_BACKGROUND"}) {
      unsetenv(name);
    }
  }
};

TEST_F(CommandLineTest, HelpAndVersionEndAtOnceWithStatusZero) {
  for (const char* word : {"-h", "--help"}) {
    Result r = read({"words", word, "--bogus"});
    EXPECT_EQ(r.line.exit_status, 0) << word;
    EXPECT_NE(r.out.find("Usage: probe [OPTION]..."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--run N"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("KV_SIZE"), std::string::npos) << r.out;
  }
  for (const char* word : {"-V", "--version"}) {
    Result r = read({word});
    EXPECT_EQ(r.line.exit_status, 0);
    EXPECT_EQ(r.out, std::string("probe (KV screen suite) ") + suite_version() + "\n");
  }
}

TEST_F(CommandLineTest, OptionsWinOverTheEnvironmentAndWordsAreIgnored) {
  setenv("KV_PACE", "2", 1);
  setenv("KV_SIZE", "80x24", 1);
  setenv("KV_BACKGROUND", "terminal", 1);
  Result r = read({"spiral", "--pace=0.5", "--encoding", "utf-8", "--size=200x50", "plain",
                   "--keep-screen", "--background", "black"});
  EXPECT_EQ(r.line.exit_status, -1) << r.err;
  EXPECT_DOUBLE_EQ(r.line.settings.pace, 0.5);
  EXPECT_EQ(r.line.settings.encoding, Encoding::utf8);
  EXPECT_EQ(r.line.settings.size, (ScreenSize{50, 200}));
  EXPECT_TRUE(r.line.settings.keep_screen);
  EXPECT_EQ(r.line.settings.background, Background::black);
  setenv("KV_KEEP_SCREEN", "1", 1);
  Result env = read({});
  EXPECT_DOUBLE_EQ(env.line.settings.pace, 2);
  EXPECT_EQ(env.line.settings.encoding, Encoding::sjis);
  EXPECT_EQ(env.line.settings.size, (ScreenSize{24, 80}));
  EXPECT_TRUE(env.line.settings.keep_screen);
  EXPECT_EQ(env.line.settings.background, Background::terminal);
  unsetenv("KV_KEEP_SCREEN");
  unsetenv("KV_BACKGROUND");
  Result plain = read({});
  EXPECT_FALSE(plain.line.settings.keep_screen);
  EXPECT_EQ(plain.line.settings.background, Background::black);
  Result after = read({"--", "--bogus"});
  EXPECT_EQ(after.line.exit_status, -1) << "words after -- are not options";
}

TEST_F(CommandLineTest, ProgramOptionsWithAndWithoutValues) {
  Result check = read({"--check"});
  EXPECT_STREQ(check.line.values[0], "");
  EXPECT_EQ(check.line.values[1], nullptr);
  Result run = read({"--run", "3"});
  EXPECT_EQ(run.line.values[0], nullptr);
  EXPECT_STREQ(run.line.values[1], "3");
  Result joined = read({"--run=12"});
  EXPECT_STREQ(joined.line.values[1], "12");
  Result both = read({"--run=1", "--check", "--run", "2"});
  EXPECT_STREQ(both.line.values[0], "");
  EXPECT_STREQ(both.line.values[1], "2") << "the last one given counts";
}

// Only the settings given as options are put into the environment, as
// they were spelled, the last one given winning; the others stay as they were.
TEST_F(CommandLineTest, GivenSettingsGoIntoTheEnvironment) {
  setenv("KV_PACE", "2", 1);
  setenv("KV_SIZE", "junk", 1);
  Result r = read({"--size=10x5", "--pace=0.5", "--encoding", "UTF8", "--size", "132x36",
                   "--keep-screen", "--background", "terminal"});
  ASSERT_EQ(r.line.exit_status, -1) << r.err;
  ASSERT_EQ(r.line.given_count, 5);
  EXPECT_EQ(std::getenv("KV_PACE"), std::string("2")) << "changed before it was asked";
  export_given_settings(r.line);
  EXPECT_EQ(std::getenv("KV_PACE"), std::string("0.5"));
  EXPECT_EQ(std::getenv("KV_ENCODING"), std::string("UTF8"));
  EXPECT_EQ(std::getenv("KV_SIZE"), std::string("132x36"));
  EXPECT_EQ(std::getenv("KV_KEEP_SCREEN"), std::string("1"));
  EXPECT_EQ(std::getenv("KV_BACKGROUND"), std::string("terminal"));

  setenv("KV_PACE", "2", 1);
  Result none = read({"--check"});
  EXPECT_EQ(none.line.given_count, 0);
  export_given_settings(none.line);
  EXPECT_EQ(std::getenv("KV_PACE"), std::string("2"));
}

TEST_F(CommandLineTest, BadOptionsAndValuesAreOneLineAndStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"-x"},           {"--pace=0x10"},    {"--pace= 2"},   {"--pace=-1"},
      {"--pace"},  {"--pace=1001"},  {"--encoding=latin1"}, {"--size=80"}, {"--size=0x24"},
      {"--run"},   {"--check=yes"},  {"--size=80x24x1"},  {"--keep-screen=1"},
      {"--background=white"}, {"--background"},
  };
  for (const auto& words : cases) {
    Result r = read(words);
    EXPECT_EQ(r.line.exit_status, 2) << words[0];
    EXPECT_EQ(r.out, "") << words[0];
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("probe --help"), std::string::npos) << r.err;
  }
}

TEST(Settings, ParsersTakeTheWholeTextOrNothing) {
  double pace = -1;
  EXPECT_TRUE(parse_pace("0", pace));
  EXPECT_TRUE(parse_pace("2.", pace));
  EXPECT_TRUE(parse_pace(".25", pace));
  EXPECT_DOUBLE_EQ(pace, 0.25);
  for (const char* bad : {"", ".", "0x10", " 2", "2 ", "1e3", "+1", "inf", "nan", "1000.5"}) {
    EXPECT_FALSE(parse_pace(bad, pace)) << bad;
  }
  ScreenSize size;
  EXPECT_TRUE(parse_size("400x150", size));
  EXPECT_EQ(size, (ScreenSize{150, 400}));
  for (const char* bad : {"", "80", "x24", "80x", "80x24 ", "-80x24", "10000x1", "80×24"}) {
    EXPECT_FALSE(parse_size(bad, size)) << bad;
  }
  bool on = false;
  EXPECT_TRUE(parse_switch("1", on) && on);
  EXPECT_TRUE(parse_switch("0", on) && !on);
  for (const char* bad : {"", "yes", "01", "1 ", "2"}) EXPECT_FALSE(parse_switch(bad, on)) << bad;
  Background background = Background::black;
  EXPECT_TRUE(parse_background("Terminal", background));
  EXPECT_EQ(background, Background::terminal);
  for (const char* bad : {"", "white", "black "}) {
    EXPECT_FALSE(parse_background(bad, background)) << bad;
  }
}

}  // namespace
}  // namespace kv
