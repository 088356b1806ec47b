// The shared command line: help, version, settings over the environment,
// a program's own options, and the refusals.
#include "toolkit/program/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kv {
namespace {

constexpr Option kOptions[] = {{"check", nullptr, "check the table"},
                               {"run", "N", "run line N"}};
constexpr ProgramInfo kProgram{"probe", "A program for tests.", "It does nothing.\n", kOptions, 2};

struct Result {
  std::vector<std::string> words;  // the values point into these
  CommandLine line;
  std::string out;
  std::string err;
};

// A program whose own options have readers and variables.
const char* read_digit(const char* value, TerminalSettings&) {
  return value[0] >= '0' && value[0] <= '9' && value[1] == '\0' ? nullptr : "one digit";
}
constexpr Option kCheckedOptions[] = {
    {"tries", "N", "how many times to try,\nat most 9", read_digit, "KV_TRIES"},
    {"label", "TEXT", "a label", nullptr, "KV_LABEL"},
};
constexpr ProgramInfo kChecked{"probe", "A program for tests.", "", kCheckedOptions, 2};

Result read(std::vector<std::string> words, std::string started_as = "probe",
            const ProgramInfo& program = kProgram) {
  Result r;
  r.words = std::move(words);
  r.words.insert(r.words.begin(), std::move(started_as));
  std::vector<char*> argv;
  for (auto& w : r.words) argv.push_back(w.data());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  r.line = read_command_line(static_cast<int>(argv.size()), argv.data(), program);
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
    unsetenv("KV_GLYPHS");
    setenv("KV_ENCODING", "sjis", 1);
  }
  void TearDown() override {
    for (const char* name : {"KV_PACE", "KV_SIZE", "KV_ENCODING", "KV_KEEP_SCREEN", "KV_BACKGROUND",
                             "KV_GLYPHS", "KV_TRIES", "KV_LABEL"}) {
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

// Every option's lines of --help come from the table: a program's own with
// its value as the next word, a help of several lines indented under the
// first, the shared settings after them with "=", and their variables.
TEST_F(CommandLineTest, HelpListsTheOptionsOfTheTable) {
  Result r = read({"--help"}, "probe", kChecked);
  ASSERT_EQ(r.line.exit_status, 0);
  EXPECT_NE(r.out.find("Options:\n"
                       "  -h, --help               show this help and end\n"
                       "  -V, --version            show the version and end\n"
                       "      --tries N            how many times to try,\n"
                       "                           at most 9\n"
                       "      --label TEXT         a label\n"
                       "      --pace=N             the pace: 1 as on the original machine (default),\n"
                       "                           2 twice as slow, 0.5 twice as fast, 0 unpaced\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(r.out.ends_with("      --keep-screen        leave the last frame on the screen when it ends,\n"
                              "                           by a key or a signal (default: a clean screen)\n"
                              "      --background=BG      the background to draw on: black (default), or\n"
                              "                           terminal for the terminal's own\n"
                              "\nEnvironment:\n"
                              "  KV_PACE, KV_ENCODING, KV_GLYPHS, KV_SIZE, KV_KEEP_SCREEN=1, KV_BACKGROUND\n"
                              "                           the same settings; an option wins\n"
                              "\nTerminals (see kv-screen-suite(7)):\n"
                              "  GNU screen without bce: the clears are filled in black; foot: the sound\n"
                              "  mark is drawn where foot cannot join it (inside tmux or screen on foot,\n"
                              "  set grapheme-shaping=no); TERM=dumb: the display programs refuse to\n"
                              "  start, the launcher writes plain text.\n"))
      << r.out;
}

// A program's own values are read as the settings are: a refused one is
// told the same way (an empty one unquoted), and the first fault on the
// line is the one told, even before --help.
TEST_F(CommandLineTest, RefusedValuesAreToldInTheOrderGiven) {
  const std::string tries = "probe: --tries wants one digit, not 'x'; see 'probe --help'\n";
  const std::string pace = "probe: --pace wants a number from 0 to 1000, not 'bad'; see 'probe --help'\n";
  const struct {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"--tries=x"}, tries},
      {{"--tries", "x", "--pace=bad"}, tries},
      {{"--pace=bad", "--tries=x"}, pace},
      {{"--tries=x", "--help"}, tries},
      {{"--tries="}, "probe: --tries wants one digit; see 'probe --help'\n"},
      {{"--pace="}, "probe: --pace wants a number from 0 to 1000; see 'probe --help'\n"},
  };
  for (const auto& c : cases) {
    Result r = read(c.words, "probe", kChecked);
    EXPECT_EQ(r.line.exit_status, 2) << c.words[0];
    EXPECT_EQ(r.out, "") << c.words[0];
    EXPECT_EQ(r.err, c.error) << c.words[0];
  }
  Result good = read({"--tries=3", "--label", ""}, "probe", kChecked);
  EXPECT_EQ(good.line.exit_status, -1) << good.err;
  EXPECT_STREQ(good.line.values[0], "3");
  EXPECT_STREQ(good.line.values[1], "") << "an option without a reader takes any value";
}

// A program's own option not given is read from its variable when that
// is set, not empty and usable; an unusable value is reported once and
// ignored. An empty variable counts as unset, for the shared settings too.
TEST_F(CommandLineTest, ProgramValuesFallBackOnTheirVariables) {
  const struct {
    std::vector<std::string> words;
    const char* tries;  // KV_TRIES, or nullptr for unset
    const char* value;  // what program_value gives, or nullptr
    std::string error;
  } cases[] = {
      {{}, "7", "7", ""},
      {{"--tries=3"}, "7", "3", ""},
      {{"--tries=3"}, "bad", "3", ""},
      {{}, "bad", nullptr, "probe: ignoring KV_TRIES=\"bad\": expected one digit\n"},
      {{}, "", nullptr, ""},
      {{}, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    if (c.tries != nullptr) {
      setenv("KV_TRIES", c.tries, 1);
    } else {
      unsetenv("KV_TRIES");
    }
    Result r = read(c.words, "probe", kChecked);
    ASSERT_EQ(r.line.exit_status, -1) << r.err;
    ::testing::internal::CaptureStderr();
    const char* value = program_value(r.line, kChecked, 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    const std::string label = c.tries != nullptr ? c.tries : "unset";
    EXPECT_STREQ(value, c.value) << label;
    EXPECT_EQ(err, c.error) << label;
  }
  setenv("KV_LABEL", "any text", 1);
  Result label = read({}, "probe", kChecked);
  EXPECT_STREQ(program_value(label.line, kChecked, 1), "any text");

  setenv("KV_PACE", "", 1);
  setenv("KV_SIZE", "", 1);
  Result empty = read({});
  EXPECT_EQ(empty.err, "");
  EXPECT_DOUBLE_EQ(empty.line.settings.pace, 1);
  EXPECT_EQ(empty.line.settings.size, (ScreenSize{0, 0}));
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
      {"--background=white"}, {"--background"}, {"--glyphs=kana"}, {"--glyphs"},
  };
  for (const auto& words : cases) {
    Result r = read(words);
    EXPECT_EQ(r.line.exit_status, 2) << words[0];
    EXPECT_EQ(r.out, "") << words[0];
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("probe --help"), std::string::npos) << r.err;
  }
}

// A switch given a value is told as a switch that takes none, naming the
// switch and the value, whether it is a shared setting, one of the
// program's own or a request.
TEST_F(CommandLineTest, SwitchGivenAValueSaysItTakesNone) {
  const struct {
    std::string word;
    std::string error;
  } cases[] = {
      {"--keep-screen=1", "probe: --keep-screen takes no value, not '1'; see 'probe --help'\n"},
      {"--keep-screen=", "probe: --keep-screen takes no value; see 'probe --help'\n"},
      {"--check=yes", "probe: --check takes no value, not 'yes'; see 'probe --help'\n"},
      {"--help=all", "probe: --help takes no value, not 'all'; see 'probe --help'\n"},
      {"--version=2", "probe: --version takes no value, not '2'; see 'probe --help'\n"},
  };
  for (const auto& c : cases) {
    Result r = read({c.word});
    EXPECT_EQ(r.line.exit_status, 2) << c.word;
    EXPECT_EQ(r.out, "") << c.word;
    EXPECT_EQ(r.err, c.error) << c.word;
  }
  EXPECT_EQ(read({"--keep-screenful"}).err,
            "probe: unknown option '--keep-screenful'; see 'probe --help'\n");
}

// Help, version, usage and warnings name the program as it was started
// (an installed link, a path), not as the build calls it.
TEST_F(CommandLineTest, MessagesUseTheNameItWasStartedUnder) {
  EXPECT_NE(read({"--help"}, "/usr/local/bin/kv-probe").out.find("Usage: kv-probe [OPTION]..."),
            std::string::npos);
  EXPECT_EQ(read({"--version"}, "./kv-probe").out,
            std::string("kv-probe (KV screen suite) ") + suite_version() + "\n");
  Result bad = read({"--bogus"}, "bin/kv-probe");
  EXPECT_EQ(bad.err, "kv-probe: unknown option '--bogus'; see 'kv-probe --help'\n");
  EXPECT_STREQ(bad.line.name, "kv-probe");
  setenv("KV_PACE", "abc", 1);
  EXPECT_EQ(read({}, "/opt/kv-probe").err.find("kv-probe: ignoring KV_PACE=\"abc\""), 0u);
  const struct {
    const char* argv0;
    const char* name;
  } names[] = {{"/usr/local/bin/kv-spiral", "kv-spiral"}, {"spiral", "spiral"},
               {"../bin/spiral", "spiral"}, {"/bin/", "probe"}, {"", "probe"}, {nullptr, "probe"}};
  for (const auto& c : names) {
    EXPECT_STREQ(name_started_under(c.argv0, "probe"), c.name) << (c.argv0 ? c.argv0 : "null");
  }
}

// A setting the command line gives is not read from the environment, so
// an unusable value there is not warned about; the others still are, and
// the value warned about is taken out of the environment, so that a
// program this one runs does not warn about it again.
TEST_F(CommandLineTest, OnlyTheSettingsLeftOpenAreReadFromTheEnvironment) {
  const struct {
    const char* variable;
    const char* option;
  } cases[] = {{"KV_PACE", "--pace=1"},          {"KV_ENCODING", "--encoding=sjis"},
               {"KV_SIZE", "--size=80x24"},      {"KV_KEEP_SCREEN", "--keep-screen"},
               {"KV_BACKGROUND", "--background=black"}, {"KV_GLYPHS", "--glyphs=plain"}};
  for (const auto& c : cases) {
    setenv(c.variable, "abc", 1);
    Result given = read({c.option});
    EXPECT_EQ(given.line.exit_status, -1) << c.option;
    EXPECT_EQ(given.err, "") << c.option;
    EXPECT_STREQ(std::getenv(c.variable), "abc") << c.option;
    Result open = read({});
    EXPECT_EQ(std::getenv(c.variable), nullptr) << c.variable;
    EXPECT_EQ(open.err.find(std::string("probe: ignoring ") + c.variable + "=\"abc\": expected "),
              0u)
        << open.err;
    EXPECT_EQ(std::count(open.err.begin(), open.err.end(), '\n'), 1) << open.err;
    unsetenv(c.variable);
  }
  setenv("KV_ENCODING", "sjis", 1);
}

// A value or word holding bytes that act on a terminal (a colour, a
// window title) is shown escaped in the warnings and refusals, never raw;
// plain ones are quoted as before.
TEST_F(CommandLineTest, ControlBytesInValuesAreEscaped) {
  const struct {
    std::vector<std::string> words;
    const char* pace;  // KV_PACE, or nullptr for unset
    const char* tries;  // KV_TRIES, or nullptr for unset
    std::string error;
  } cases[] = {
      {{}, "\x1b[31m", nullptr,
       "probe: ignoring KV_PACE=$'\\e[31m': expected a number from 0 to 1000 (1 is the normal "
       "pace, 0 no pacing)\n"},
      {{}, nullptr, "\x1b]0;PWNED\a",
       "probe: ignoring KV_TRIES=$'\\e]0;PWNED\\a': expected one digit\n"},
      {{"--tries=\x1b[2J"}, nullptr, nullptr,
       "probe: --tries wants one digit, not $'\\e[2J'; see 'probe --help'\n"},
      {{"--\x1b[2J"}, nullptr, nullptr,
       "probe: unknown option $'--\\e[2J'; see 'probe --help'\n"},
      {{"--keep-screen=\x1b[2J"}, nullptr, nullptr,
       "probe: --keep-screen takes no value, not $'\\e[2J'; see 'probe --help'\n"},
      {{"--help=\x1b[2J"}, nullptr, nullptr,
       "probe: --help takes no value, not $'\\e[2J'; see 'probe --help'\n"},
      {{"--tries=it's"}, nullptr, nullptr,
       "probe: --tries wants one digit, not 'it's'; see 'probe --help'\n"},
  };
  for (const auto& c : cases) {
    if (c.pace != nullptr) setenv("KV_PACE", c.pace, 1);
    if (c.tries != nullptr) setenv("KV_TRIES", c.tries, 1);
    Result r = read(c.words, "probe", kChecked);
    std::string err = r.err;
    if (r.line.exit_status < 0) {
      ::testing::internal::CaptureStderr();
      program_value(r.line, kChecked, 0);
      err += ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(err, c.error);
    unsetenv("KV_PACE");
    unsetenv("KV_TRIES");
  }
}

// True when `text` is well-formed UTF-8 (no character cut in two).
bool whole_utf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    unsigned lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    }
    at += length;
  }
  return true;
}

// A value too long for a message line is cut between two characters, the
// cut is shown, and the line still ends as the message does: the closing
// quote, what was expected, the pointer to --help.
TEST_F(CommandLineTest, LongValuesAreCutBetweenCharacters) {
  std::string accents;
  for (int i = 0; i < 600; ++i) accents += "\xC3\xA9";
  const std::string expected_pace =
      ": expected a number from 0 to 1000 (1 is the normal pace, 0 no pacing)\n";
  const struct {
    const char* label;
    std::vector<std::string> words;
    std::string pace;  // KV_PACE, or "" for unset
    std::string start;
    std::string end;
  } cases[] = {
      {"accents", {}, accents, "probe: ignoring KV_PACE=\"\xC3\xA9", "\xC3\xA9\"..." + expected_pace},
      {"letters", {}, std::string(1200, 'a'), "probe: ignoring KV_PACE=\"aaa", "a\"..." + expected_pace},
      {"escaped", {}, "\x1b" + accents, "probe: ignoring KV_PACE=$'\\e\xC3\xA9",
       "\xC3\xA9'..." + expected_pace},
      {"option", {"--pace=" + accents}, "", "probe: --pace wants ",
       "\xC3\xA9'...; see 'probe --help'\n"},
  };
  for (const auto& c : cases) {
    if (!c.pace.empty()) setenv("KV_PACE", c.pace.c_str(), 1);
    Result r = read(c.words);
    EXPECT_TRUE(r.err.starts_with(c.start)) << c.label << ": " << r.err;
    EXPECT_TRUE(r.err.ends_with(c.end)) << c.label << ": " << r.err;
    EXPECT_TRUE(whole_utf8(r.err)) << c.label;
    EXPECT_LT(r.err.size(), 1024u) << c.label;
    unsetenv("KV_PACE");
  }
}

// The glyphs are plain on the Linux console, whose fonts hold no
// katakana, and katakana on every other terminal; KV_GLYPHS sets them and
// --glyphs wins over both. Given as an option, it goes to the environment.
TEST_F(CommandLineTest, GlyphsFollowTheTerminalUnlessSetOrGiven) {
  const char* saved = std::getenv("TERM");
  const std::string term_before = saved != nullptr ? saved : "";
  const struct {
    const char* term;      // nullptr: unset
    const char* variable;  // KV_GLYPHS, nullptr: unset
    std::vector<std::string> words;
    Glyphs glyphs;
  } cases[] = {
      {"linux", nullptr, {}, Glyphs::plain},
      {"linux-16color", nullptr, {}, Glyphs::plain},
      {"xterm-256color", nullptr, {}, Glyphs::katakana},
      {"linuxish", nullptr, {}, Glyphs::katakana},
      {"screen.linux", nullptr, {}, Glyphs::katakana},
      {nullptr, nullptr, {}, Glyphs::katakana},
      {"linux", "katakana", {}, Glyphs::katakana},
      {"xterm", "PLAIN", {}, Glyphs::plain},
      {"linux", "", {}, Glyphs::plain},
      {"linux", "plain", {"--glyphs=katakana"}, Glyphs::katakana},
      {"xterm", "katakana", {"--glyphs", "plain"}, Glyphs::plain},
  };
  for (const auto& c : cases) {
    std::string label =
        std::string(c.term ? c.term : "unset") + " " + (c.variable ? c.variable : "-");
    if (c.term != nullptr) {
      setenv("TERM", c.term, 1);
    } else {
      unsetenv("TERM");
    }
    if (c.variable != nullptr) {
      setenv("KV_GLYPHS", c.variable, 1);
    } else {
      unsetenv("KV_GLYPHS");
    }
    Result r = read(c.words);
    EXPECT_EQ(r.line.exit_status, -1) << label << r.err;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(r.line.settings.glyphs, c.glyphs) << label;
  }
  setenv("TERM", "linux", 1);
  setenv("KV_GLYPHS", "kana", 1);
  Result bad = read({});
  EXPECT_EQ(bad.err, "probe: ignoring KV_GLYPHS=\"kana\": expected katakana or plain\n");
  EXPECT_EQ(bad.line.settings.glyphs, Glyphs::plain) << "the terminal's default stays";
  Result given = read({"--glyphs=katakana"});
  export_given_settings(given.line);
  EXPECT_EQ(std::getenv("KV_GLYPHS"), std::string("katakana"));
  if (saved != nullptr) {
    setenv("TERM", term_before.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
}

// Help or version that cannot reach standard output (a full disk, or
// standard output closed) is an error: one line on standard error naming
// the program, and status 1. Each case runs in a child, whose standard
// output is its own.
TEST_F(CommandLineTest, HelpOrVersionThatCannotBeWrittenIsAnError) {
  for (const char* word : {"--help", "--version"}) {
    for (bool closed : {false, true}) {
      int errors[2];
      ASSERT_EQ(pipe(errors), 0);
      pid_t pid = fork();
      if (pid == 0) {
        if (closed) {
          close(STDOUT_FILENO);
        } else {
          dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
        }
        dup2(errors[1], STDERR_FILENO);
        char started_as[] = "kv-probe";
        std::string option = word;
        char* argv[] = {started_as, option.data(), nullptr};
        _exit(read_command_line(2, argv, kProgram).exit_status);
      }
      close(errors[1]);
      std::string err;
      char buffer[256];
      for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(n));
      close(errors[0]);
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
          << word << (closed ? " closed" : " full") << " status " << status;
      EXPECT_EQ(err.find("kv-probe: write error: "), 0u) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
  }
}

// A size above the largest screen is refused with the limit named, not
// drawn at the limit.
TEST_F(CommandLineTest, SizeBeyondTheLargestScreenIsRefused) {
  for (const char* size : {"--size=9999x9999", "--size=1000x24", "--size=80x1000",
                           "--size=123456789012x1"}) {
    Result r = read({size});
    EXPECT_EQ(r.line.exit_status, 2) << size;
    EXPECT_NE(r.err.find("at most 999 columns and 999 rows"), std::string::npos) << r.err;
  }
  setenv("KV_SIZE", "9999x9999", 1);
  Result env = read({});
  EXPECT_EQ(env.line.settings.size, (ScreenSize{0, 0})) << "follows the terminal";
  EXPECT_NE(env.err.find("at most 999x999"), std::string::npos) << env.err;
  EXPECT_EQ(read({"--size=999x999"}).line.settings.size, (ScreenSize{999, 999}));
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
  for (const char* bad : {"", "80", "x24", "80x", "80x24 ", "-80x24", "10000x1", "80×24",
                          "1000x1", "1x1000", "0x24"}) {
    EXPECT_FALSE(parse_size(bad, size)) << bad;
  }
  for (const char* beyond : {"1000x1", "1x1000", "99999999999999x5"}) {
    EXPECT_TRUE(size_beyond_limit(beyond)) << beyond;
  }
  for (const char* not_beyond : {"999x999", "0x2000", "80", "1000x"}) {
    EXPECT_FALSE(size_beyond_limit(not_beyond)) << not_beyond;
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
