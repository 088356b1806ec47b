// The shared command line: help, version, settings over the environment,
// a program's own options, and the refusals.
#include "toolkit/terminal/command_line.h"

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

// The order here fixes the indexes the tests use in CommandLine::values: 0 is --check and 1 is
// --run.
constexpr Option kOptions[] = {{"check", nullptr, "check the table"},
                               {"run", "N", "run line N"}};
// The 2 has to match the length of kOptions, since the struct carries a bare pointer with no size
// of its own.
constexpr ProgramInfo kProgram{"probe", "A program for tests.", "It does nothing.\n", kOptions, 2};

// What one run of the parser left behind. Moving a Result keeps the pointers in `line` good,
// because the vector hands over its buffer; a copy's `line` would still point into the words of
// the Result it was copied from.
struct Result {
  std::vector<std::string> words;  // the values point into these
  CommandLine line;
  std::string out;
  std::string err;
};

// Runs the parser on `words` as a program started as `started_as` would, and catches what it
// prints on both streams.
Result read(std::vector<std::string> words, std::string started_as = "probe") {
  Result r;
  r.words = std::move(words);
  // The name goes in before any pointer is taken: inserting shifts or reallocates the strings, and
  // a short string keeps its characters inside itself, so earlier data() pointers would go stale.
  r.words.insert(r.words.begin(), std::move(started_as));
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
  // The environment belongs to the whole process, so values from the calling shell would otherwise
  // decide results. KV_ENCODING gets a fixed, usable value, which the tests that leave it alone
  // then expect to read back.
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
    // The unknown option after the help option must go unreported: with --bogus looked at, the
    // status would be 2 instead of 0.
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
  // These values differ from the options given below, so a setting wrongly taken from the
  // environment shows up.
  setenv("KV_PACE", "2", 1);
  setenv("KV_SIZE", "80x24", 1);
  setenv("KV_BACKGROUND", "terminal", 1);
  // Both spellings, --name=value and --name value, are mixed with two plain words, which must not
  // be taken as values or end the reading.
  Result r = read({"spiral", "--pace=0.5", "--encoding", "utf-8", "--size=200x50", "plain",
                   "--keep-screen", "--background", "black"});
  EXPECT_EQ(r.line.exit_status, -1) << r.err;
  EXPECT_DOUBLE_EQ(r.line.settings.pace, 0.5);
  EXPECT_EQ(r.line.settings.encoding, Encoding::utf8);
  // The text is columns x rows but ScreenSize holds rows first, so 200x50 becomes {50, 200}.
  EXPECT_EQ(r.line.settings.size, (ScreenSize{50, 200}));
  EXPECT_TRUE(r.line.settings.keep_screen);
  EXPECT_EQ(r.line.settings.background, Background::black);
  // Set only now, so that the keep_screen checked above can have come from the option alone.
  setenv("KV_KEEP_SCREEN", "1", 1);
  // The options of the first read must not have leaked into the environment: with no words given,
  // pace is 2 again and size 80x24.
  Result env = read({});
  EXPECT_DOUBLE_EQ(env.line.settings.pace, 2);
  EXPECT_EQ(env.line.settings.encoding, Encoding::sjis);
  EXPECT_EQ(env.line.settings.size, (ScreenSize{24, 80}));
  EXPECT_TRUE(env.line.settings.keep_screen);
  EXPECT_EQ(env.line.settings.background, Background::terminal);
  unsetenv("KV_KEEP_SCREEN");
  unsetenv("KV_BACKGROUND");
  // With the variables gone too, the defaults show: the screen is not kept and the background is
  // black.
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
  // --run is given twice around --check: values[1] goes from "1" to "2", while values[0] keeps its
  // own "".
  Result both = read({"--run=1", "--check", "--run", "2"});
  EXPECT_STREQ(both.line.values[0], "");
  EXPECT_STREQ(both.line.values[1], "2") << "the last one given counts";
}

// Only the settings given as options are put into the environment, as
// they were spelled, the last one given winning; the others stay as they were.
TEST_F(CommandLineTest, GivenSettingsGoIntoTheEnvironment) {
  setenv("KV_PACE", "2", 1);
  // An unusable value that --size replaces: it must neither raise an error nor survive the export.
  setenv("KV_SIZE", "junk", 1);
  Result r = read({"--size=10x5", "--pace=0.5", "--encoding", "UTF8", "--size", "132x36",
                   "--keep-screen", "--background", "terminal"});
  ASSERT_EQ(r.line.exit_status, -1) << r.err;
  // Six settings are given but --size twice, so 132x36 takes the entry of 10x5 and the count is 5.
  ASSERT_EQ(r.line.given_count, 5);
  EXPECT_EQ(std::getenv("KV_PACE"), std::string("2")) << "changed before it was asked";
  export_given_settings(r.line);
  EXPECT_EQ(std::getenv("KV_PACE"), std::string("0.5"));
  // The spelling is handed on untouched: "UTF8" is not rewritten as "utf-8".
  EXPECT_EQ(std::getenv("KV_ENCODING"), std::string("UTF8"));
  EXPECT_EQ(std::getenv("KV_SIZE"), std::string("132x36"));
  // --keep-screen has no text of its own to pass on, so it is exported as "1", a value
  // parse_switch accepts.
  EXPECT_EQ(std::getenv("KV_KEEP_SCREEN"), std::string("1"));
  EXPECT_EQ(std::getenv("KV_BACKGROUND"), std::string("terminal"));

  // The export above left 0.5 here. With 2 put back, an export of no given settings must change
  // nothing, even though --check was given.
  setenv("KV_PACE", "2", 1);
  Result none = read({"--check"});
  EXPECT_EQ(none.line.given_count, 0);
  export_given_settings(none.line);
  EXPECT_EQ(std::getenv("KV_PACE"), std::string("2"));
}

TEST_F(CommandLineTest, BadOptionsAndValuesAreOneLineAndStatusTwo) {
  // Each inner list is a command line with one fault: an unknown option, a missing value, a value
  // for an option that takes none, or a value malformed or out of range, such as the zero columns
  // of 0x24.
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
  // Position 0 means the warning begins with the name. Warnings about the environment use it too,
  // so it must be settled before the variables are read.
  EXPECT_EQ(read({}, "/opt/kv-probe").err.find("kv-probe: ignoring KV_PACE=\"abc\""), 0u);
  // A path ending in a slash has an empty last component, so "/bin/" gets the fallback just as an
  // empty or null argv[0] does.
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
// an unusable value there is not warned about; the others still are.
TEST_F(CommandLineTest, OnlyTheSettingsLeftOpenAreReadFromTheEnvironment) {
  const struct {
    const char* variable;
    const char* option;
  } cases[] = {{"KV_PACE", "--pace=1"},          {"KV_ENCODING", "--encoding=sjis"},
               {"KV_SIZE", "--size=80x24"},      {"KV_KEEP_SCREEN", "--keep-screen"},
               {"KV_BACKGROUND", "--background=black"}};
  for (const auto& c : cases) {
    // One variable is spoiled at a time, and "abc" is a bad value for all five, so the read
    // without options must warn exactly once.
    setenv(c.variable, "abc", 1);
    Result given = read({c.option});
    EXPECT_EQ(given.line.exit_status, -1) << c.option;
    EXPECT_EQ(given.err, "") << c.option;
    Result open = read({});
    // The match stops after "expected " because the rest of the line depends on the setting.
    EXPECT_EQ(open.err.find(std::string("probe: ignoring ") + c.variable + "=\"abc\": expected "),
              0u)
        << open.err;
    EXPECT_EQ(std::count(open.err.begin(), open.err.end(), '\n'), 1) << open.err;
    unsetenv(c.variable);
  }
  setenv("KV_ENCODING", "sjis", 1);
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
          // Writes to /dev/full fail with ENOSPC. Buffered output can seem to succeed until it is
          // flushed, so the parser has to check the flush as well as the printing.
          dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
        }
        dup2(errors[1], STDERR_FILENO);
        // argv takes pointers to writable characters, so the name is an array and the option a
        // std::string, not literals.
        char started_as[] = "kv-probe";
        std::string option = word;
        char* argv[] = {started_as, option.data(), nullptr};
        // _exit ends the child without running exit handlers or flushing stdio buffers copied from
        // the parent, which could print test output twice. It also keeps the child from going on
        // into the remaining tests.
        _exit(read_command_line(2, argv, kProgram).exit_status);
      }
      // While the parent holds this write end open, the read loop below would never see end of
      // file and would hang.
      close(errors[1]);
      std::string err;
      char buffer[256];
      // The pipe is drained before waitpid, so a child with much to say cannot block on a full
      // pipe while the parent waits for it.
      for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(n));
      close(errors[0]);
      int status = 0;
      waitpid(pid, &status, 0);
      // WIFEXITED comes first because WEXITSTATUS means something only for a normal exit, not for
      // a child killed by a signal.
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
  // Either side alone can break the limit. The twelve-digit width does not fit a 32-bit int, and
  // must count as too large instead of wrapping to a small number.
  for (const char* size : {"--size=9999x9999", "--size=1000x24", "--size=80x1000",
                           "--size=123456789012x1"}) {
    Result r = read({size});
    EXPECT_EQ(r.line.exit_status, 2) << size;
    EXPECT_NE(r.err.find("at most 999 columns and 999 rows"), std::string::npos) << r.err;
  }
  // The same size from the environment is warned about and dropped, leaving {0, 0}, where the
  // option would end the program with status 2.
  setenv("KV_SIZE", "9999x9999", 1);
  Result env = read({});
  EXPECT_EQ(env.line.settings.size, (ScreenSize{0, 0})) << "follows the terminal";
  EXPECT_NE(env.err.find("at most 999x999"), std::string::npos) << env.err;
  // The limit itself is allowed, and the option still wins over the bad KV_SIZE set above.
  EXPECT_EQ(read({"--size=999x999"}).line.settings.size, (ScreenSize{999, 999}));
}

TEST(Settings, ParsersTakeTheWholeTextOrNothing) {
  double pace = -1;
  // Digits may be missing on one side of the point but not on both: "2." and ".25" pass, "." does
  // not.
  EXPECT_TRUE(parse_pace("0", pace));
  EXPECT_TRUE(parse_pace("2.", pace));
  EXPECT_TRUE(parse_pace(".25", pace));
  EXPECT_DOUBLE_EQ(pace, 0.25);
  // strtod alone would take several of these, such as hexadecimal, a leading space, an exponent, a
  // sign, inf and nan, so the parser has to be stricter than that.
  for (const char* bad : {"", ".", "0x10", " 2", "2 ", "1e3", "+1", "inf", "nan", "1000.5"}) {
    EXPECT_FALSE(parse_pace(bad, pace)) << bad;
  }
  ScreenSize size;
  EXPECT_TRUE(parse_size("400x150", size));
  EXPECT_EQ(size, (ScreenSize{150, 400}));
  // One of these uses the multiplication sign in place of the letter x, and "80x24 " fails for its
  // trailing space alone.
  for (const char* bad : {"", "80", "x24", "80x", "80x24 ", "-80x24", "10000x1", "80×24",
                          "1000x1", "1x1000", "0x24"}) {
    EXPECT_FALSE(parse_size(bad, size)) << bad;
  }
  // This check separates well-formed sizes that are too large from malformed ones, so that the
  // message can name the limit.
  for (const char* beyond : {"1000x1", "1x1000", "99999999999999x5"}) {
    EXPECT_TRUE(size_beyond_limit(beyond)) << beyond;
  }
  // 0x2000 has too many rows, yet its zero columns make it no size at all, so the limit is not
  // what is wrong with it.
  for (const char* not_beyond : {"999x999", "0x2000", "80", "1000x"}) {
    EXPECT_FALSE(size_beyond_limit(not_beyond)) << not_beyond;
  }
  bool on = false;
  // Both the result and the stored value are checked; the next line starts from true, so "0" has
  // to write false.
  EXPECT_TRUE(parse_switch("1", on) && on);
  EXPECT_TRUE(parse_switch("0", on) && !on);
  for (const char* bad : {"", "yes", "01", "1 ", "2"}) EXPECT_FALSE(parse_switch(bad, on)) << bad;
  Background background = Background::black;
  // Letter case is ignored, and starting from black shows that the value was really written.
  EXPECT_TRUE(parse_background("Terminal", background));
  EXPECT_EQ(background, Background::terminal);
  for (const char* bad : {"", "white", "black "}) {
    EXPECT_FALSE(parse_background(bad, background)) << bad;
  }
}

}  // namespace
}  // namespace kv
