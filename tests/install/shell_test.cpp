// The installed suite in a real interactive shell: bash and zsh complete
// every option the commands' --help lists, but none that cannot go with
// those already given, the values of an option that names them and file
// names after --table; and the README's zsh recipe
// starts the launcher after idle time at the prompt and gives the prompt
// back after the key.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include "harness/pty_session.h"
#include "tests/install/installed_suite.h"
#include "tests/install/screen_output.h"
#include "tests/install/tmux.h"

namespace kv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char kBash[] = "/bin/bash";
const char kZsh[] = "/usr/bin/zsh";
const char kBashCompletion[] = "/usr/share/bash-completion/bash_completion";
// What each shell is set to print before each of its prompts, and the
// command that prints it (whose echo is not the marker).
const std::string kPromptMarker = "{prompt}";
const std::string kPrintMarker = "printf '{%s}\\n' prompt;";

struct Shell {
  const char* path;
  std::vector<std::string> arguments;
  // Typed first: turns completion on for the suite as installed.
  std::string setup;
};

// What a line editor's bytes show along one line: its escape sequences
// and carriage returns left out, a backspace taking the character before.
std::string shown_text(std::string_view bytes) {
  std::string shown;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      for (i += 2; i < bytes.size() && (bytes[i] < '@' || bytes[i] > '~'); ++i) {
      }
    } else if (bytes[i] == '\b') {
      if (!shown.empty()) shown.pop_back();
    } else if (bytes[i] != '\r') {
      shown += bytes[i];
    }
  }
  return shown;
}

class Completion : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(suite_.installed()) << suite_.log();
    const std::string share = suite_.prefix() + "/share";
    if (std::string(GetParam()) == "bash") {
      if (access(kBash, X_OK) != 0 || access(kBashCompletion, R_OK) != 0) {
        GTEST_SKIP() << "bash or bash-completion is not installed";
      }
      shell_ = {kBash, {"--norc", "--noprofile", "-i"},
                std::string("source ") + kBashCompletion + "; PROMPT_COMMAND=\"" + kPrintMarker +
                    "\"\r"};
    } else {
      if (access(kZsh, X_OK) != 0) GTEST_SKIP() << "zsh is not installed";
      shell_ = {kZsh, {"-f", "-i"},
                "fpath=(" + share + "/zsh/site-functions $fpath); autoload -Uz compinit; compinit -u -D; " +
                    "precmd() { " + kPrintMarker + " }\r"};
    }
    fs::create_directory(suite_.prefix() + "/work");
    std::ofstream(suite_.prefix() + "/work/own-table.tbl") << "spiral\n";
    session_ = std::make_unique<PtySession>(
        shell_.path,
        PtyOptions{.arguments = shell_.arguments,
                   .environment = {"PATH=" + suite_.bin_dir() + ":/usr/bin:/bin",
                                   "HOME=" + suite_.prefix(), "XDG_DATA_DIRS=" + share,
                                   "TERM=xterm", "PS1=$ "},
                   .directory = suite_.prefix() + "/work"});
    session_->type(shell_.setup);
    session_->type("echo ready\r");
    ASSERT_TRUE(session_->read_until([](const std::string& out) { return has(out, "\nready\r\n"); }))
        << ::testing::PrintToString(session_->output());
    marker_from_ = session_->output().find("\nready\r\n");
  }

  // True once the shell waits for the next line: it has printed the
  // marker it prints before each prompt, and its line editor has taken the
  // terminal since (echo and canonical input off). Keys typed before that
  // are echoed by the terminal itself and reach the shell as a line, not
  // as keys.
  bool at_prompt() {
    const bool ready = session_->read_until_state([&] {
      return session_->output().find(kPromptMarker, marker_from_) != std::string::npos &&
             (session_->modes_now().c_lflag & (ECHO | ICANON)) == 0;
    });
    marker_from_ = session_->output().rfind(kPromptMarker) + 1;
    return ready;
  }

  // What the line editor has drawn since the last call of drawn_from_now(),
  // without its escape sequences: bash draws on its standard error, zsh on
  // the terminal.
  std::string drawn() {
    drawn_ += session_->errors();
    return shown_text(std::string_view(drawn_).substr(drawn_from_)) +
           shown_text(std::string_view(session_->output()).substr(output_from_));
  }
  // From here on, drawn() tells only what the line editor draws after this.
  void drawn_from_now() {
    drawn_ += session_->errors();
    drawn_from_ = drawn_.size();
    output_from_ = session_->output().size();
  }

  // Types `partial` and a tab at the prompt and reads until the line editor
  // shows one of the `expected` lines, then takes the line as the words of
  // `echo` (Ctrl-A goes to the line's start): whether echo prints one of
  // them.
  bool completes(const std::string& partial, const std::vector<std::string>& expected) {
    if (!at_prompt()) return false;
    // From the last byte already read, so that a line starting right
    // after it is seen as one.
    std::size_t from = session_->output().size() - 1;
    drawn_from_now();
    session_->type(partial + "\t");
    session_->read_until_state([&] {
      const std::string shown = drawn();
      return std::any_of(expected.begin(), expected.end(),
                         [&](const std::string& line) { return has(shown, line); });
    });
    session_->type("\x01" "echo \r");
    // echo's line starts after the shell's own bytes, a CR or LF last.
    return session_->read_until([&](const std::string& out) {
      std::string_view written = std::string_view(out).substr(from);
      for (const std::string& line : expected) {
        if (has(written, "\r" + line + "\r\n") || has(written, "\n" + line + "\r\n")) return true;
      }
      return false;
    });
  }

  InstalledSuite suite_;
  Shell shell_;
  std::unique_ptr<PtySession> session_;
  std::size_t marker_from_ = 0;
  std::string drawn_;
  std::size_t drawn_from_ = 0;
  std::size_t output_from_ = 0;
};

TEST_P(Completion, OffersWhatHelpListsValuesAndFiles) {
  // Every option of the launcher's --help, from all of its name but the
  // last letter; an option with a value may come with its "=".
  for (const HelpOption& option : help_options(suite_.command("launcher"))) {
    const std::string partial = "kv-launcher " + option.name.substr(0, option.name.size() - 1);
    const std::string whole = "kv-launcher " + option.name;
    EXPECT_TRUE(completes(partial, {whole + (option.takes_value ? "=" : ""), whole}))
        << option.name << "\n" << ::testing::PrintToString(session_->output());
  }
  EXPECT_TRUE(completes("kv-launcher --table=own-", {"kv-launcher --table=own-table.tbl"}))
      << session_->output();
  // Each display program's own file, and the values --background names.
  for (const std::string& name : installed_programs()) {
    EXPECT_TRUE(completes("kv-" + name + " --background=t", {"kv-" + name + " --background=terminal"}))
        << name << "\n" << ::testing::PrintToString(session_->output());
  }
  EXPECT_TRUE(completes("kv-spiral --encoding=s", {"kv-spiral --encoding=sjis"})) << session_->output();
}

// After one of the options that exclude each other none of them is
// offered, the others still are. Where nothing may follow, the line stays
// as typed; zsh takes back an "=" it put in when the line goes on.
TEST_P(Completion, OffersOnlyWhatMayFollow) {
  struct Case {
    const char* typed;
    const char* completed;
  };
  const Case cases[] = {
      {"kv-launcher --check --l", "kv-launcher --check --l"},
      {"kv-launcher --check --r", "kv-launcher --check --r"},
      {"kv-launcher --check --cy", "kv-launcher --check --cy"},
      {"kv-launcher --check --che", "kv-launcher --check --che"},
      {"kv-launcher --run=2 --li", "kv-launcher --run=2 --li"},
      {"kv-launcher --check --ta", "kv-launcher --check --table="},
      {"kv-launcher --list --pa", "kv-launcher --list --pace="},
  };
  for (const Case& c : cases) {
    const std::string completed = c.completed;
    EXPECT_TRUE(completes(c.typed, {completed, completed.substr(0, completed.find_last_not_of('=') + 1)}))
        << c.typed << "\n" << ::testing::PrintToString(session_->output());
  }
}

INSTANTIATE_TEST_SUITE_P(Shells, Completion, ::testing::Values("bash", "zsh"),
                         [](const auto& shell) { return std::string(shell.param); });

// The README's recipe, as it stands there, in the ~/.zshrc of a zsh in a
// tmux pane: after TMOUT seconds at the prompt the launcher draws, the key
// ends it without reaching the prompt, and the prompt is there again.
std::string zsh_recipe() {
  std::ifstream in(std::string(KV_SOURCE_DIR) + "/README.md");
  std::string line;
  while (std::getline(in, line) && !has(line, "tried in a real zsh in tmux")) {
  }
  std::string recipe;
  while (std::getline(in, line) && (line.empty() || line.rfind("    ", 0) == 0 || recipe.empty())) {
    if (line.rfind("    ", 0) == 0) recipe += line.substr(4) + "\n";
  }
  return recipe;
}

TEST(ZshIdleScreen, ReadmeRecipeStartsTheLauncherAndGivesThePromptBack) {
  if (access(kZsh, X_OK) != 0 || access(kTmux, X_OK) != 0) {
    GTEST_SKIP() << "zsh or tmux is not installed";
  }
  InstalledSuite suite;
  ASSERT_TRUE(suite.installed()) << suite.log();
  const std::string recipe = zsh_recipe();
  ASSERT_TRUE(has(recipe, "TRAPALRM")) << recipe;
  // One second instead of the recipe's minutes, and once only: the
  // function stands in front of the command and turns the alarm off.
  std::ofstream(suite.prefix() + "/.zshrc")
      << recipe << "TMOUT=1\n"
      << "kv-launcher() { TMOUT=0; command kv-launcher \"$@\"; }\n"
      << "PS1='idle> '\n";
  const std::string socket = suite.prefix() + "/tmux.socket";
  PtySession client(kTmux,
                    {.arguments = {"-S", socket, "-f", "/dev/null", "new-session",
                                   "env PATH=" + suite.bin_dir() + ":/usr/bin:/bin ZDOTDIR=" +
                                       suite.prefix() + " " + kZsh + " -i"},
                     .environment = {"TERM=xterm", "HOME=" + suite.prefix()}});
  // The pane's foreground command, until `done` holds for it.
  auto pane_command = [&](const std::function<bool(const std::string&)>& done) {
    std::string command;
    for (int tries = 0; tries < 200 && !done(command); ++tries) {
      client.read_for(50ms);
      command = tmux(socket, "display-message -p '#{pane_current_command}'");
    }
    return command;
  };
  // The line's shell or the display program itself, as the launcher runs it.
  auto is_not_zsh = [](const std::string& command) { return !command.empty() && command != "zsh\n"; };
  std::string running = pane_command(is_not_zsh);
  EXPECT_TRUE(is_not_zsh(running)) << "nothing started after the idle time";
  // It draws: the prompt is gone from the pane.
  EXPECT_FALSE(has(tmux(socket, "capture-pane -p"), "idle> "))
      << tmux(socket, "capture-pane -p");
  client.type("w");
  running = pane_command([](const std::string& command) { return command == "zsh\n"; });
  EXPECT_EQ(running, "zsh\n");
  client.type("echo back\r");
  const std::string pane = pane_holding(client, socket, "back\n");
  tmux(socket, "kill-server");
  // The prompt drawn again, and the key not typed at it.
  EXPECT_TRUE(has(pane, "idle> echo back\nback\n")) << pane;
  EXPECT_FALSE(has(pane, "idle> wecho")) << pane;
}

}  // namespace
}  // namespace kv::testing
