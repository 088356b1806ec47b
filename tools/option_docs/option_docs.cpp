// Writes what documents and completes the programs' options, from their
// own --help, which the one table of options prints: for each program the
// bash and zsh completions and the manual page's lines of its options.
//
// Usage: option_docs OUT_DIR BIN_DIR PROGRAM...
// writes OUT_DIR/bash/kv-PROGRAM, OUT_DIR/zsh/_kv-PROGRAM,
// OUT_DIR/man/kv-PROGRAM.options.man (every option) and
// OUT_DIR/man/kv-PROGRAM.settings.man (the shared settings alone).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct OptionDoc {
  char short_name = 0;      // 'h' for -h, else 0
  std::string name;         // "pace"
  std::string value_name;   // "N", or empty for a switch
  bool joined = false;      // shown as --pace=N rather than --run N
  std::string help;         // its --help text, lines joined by spaces
  std::vector<std::string> choices;  // the only values it takes, when it names them
  bool shared = false;      // one of the settings every program takes
  bool exclusive = false;   // one of those of which only one can be given
};

// The standard output of `command`, or nothing when it cannot run.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
  }
  return out;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool plain_word(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (!std::islower(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) &&
        c != '-' && c != '.' && c != '_') {
      return false;
    }
  }
  return true;
}

// The values an option names in its refusal of an empty value, such as
// "black or terminal" or "a, b or c"; none when the refusal is not such a
// list ("a number from 0 to 1000"). The program is given the empty value
// before --help, so that one that takes any value only shows its help.
std::vector<std::string> choices_of(const std::string& program, const OptionDoc& option) {
  std::string err = output_of(quoted(program) + " " + quoted("--" + option.name + "=") +
                              " --help 2>&1 >/dev/null");
  std::string wants = " --" + option.name + " wants ";
  std::size_t at = err.find(wants);
  std::size_t end = err.find("; see ", at);
  if (at == std::string::npos || end == std::string::npos) return {};
  std::string list = err.substr(at + wants.size(), end - at - wants.size());
  std::size_t last = list.rfind(" or ");
  if (last == std::string::npos) return {};
  std::vector<std::string> words;
  std::stringstream head(list.substr(0, last));
  for (std::string word; std::getline(head, word, ',');) {
    if (!word.empty() && word[0] == ' ') word.erase(0, 1);
    words.push_back(word);
  }
  words.push_back(list.substr(last + 4));
  for (const std::string& word : words) {
    if (!plain_word(word)) return {};
  }
  return words;
}

// The variable of the same setting: KV_ and the name in capitals.
std::string variable_of(const OptionDoc& option) {
  std::string variable = "KV_";
  for (char c : option.name) variable += c == '-' ? '_' : static_cast<char>(std::toupper(c));
  return variable;
}

// The options --help lists: "  -h, --help   text", "      --run N   text",
// "      --pace=N   text", each line after the first of a text indented.
// The settings named in its Environment part are the shared ones, and
// those its line "Only one of --a, --b and --c can be given." names
// exclude each other.
std::vector<OptionDoc> read_help(const std::string& help) {
  std::vector<OptionDoc> options;
  std::istringstream in(help);
  std::string line;
  enum { before, in_options, in_environment } part = before;
  std::string environment;
  std::string exclusive;
  while (std::getline(in, line)) {
    if (line.rfind("Only one of ", 0) == 0) exclusive = line + " ";
    if (line == "Options:") {
      part = in_options;
      continue;
    }
    if (line == "Environment:") {
      part = in_environment;
      continue;
    }
    if (part == in_environment) environment += line + " ";
    if (part != in_options || line.empty() || line[0] != ' ') continue;
    std::size_t start = line.find_first_not_of(' ');
    if (line.compare(start, 2, "--") != 0 && line[start] != '-') {
      if (!options.empty()) options.back().help += " " + line.substr(start);
      continue;
    }
    OptionDoc option;
    if (line[start + 1] != '-') {  // "-h, --help"
      option.short_name = line[start + 1];
      start = line.find("--", start);
    }
    std::size_t end = line.find(' ', start);
    std::string spelling = line.substr(start + 2, end - start - 2);
    if (std::size_t equals = spelling.find('='); equals != std::string::npos) {
      option.name = spelling.substr(0, equals);
      option.value_name = spelling.substr(equals + 1);
      option.joined = true;
    } else {
      option.name = spelling;
      if (end + 1 < line.size() && line[end + 1] != ' ') {  // "--run N"
        std::size_t value_end = line.find(' ', end + 1);
        option.value_name = line.substr(end + 1, value_end - end - 1);
        end = value_end;
      }
    }
    std::size_t text = line.find_first_not_of(' ', end);
    if (text != std::string::npos) option.help = line.substr(text);
    options.push_back(option);
  }
  // "KV_PACE, KV_KEEP_SCREEN=1, ...".
  for (OptionDoc& option : options) {
    std::string variable = variable_of(option);
    for (std::size_t at = environment.find(variable); at != std::string::npos;
         at = environment.find(variable, at + 1)) {
      char after = environment[at + variable.size()];
      if (after == ',' || after == '=' || after == ' ') option.shared = true;
    }
    for (const char* end : {",", " "}) {
      if (exclusive.find(" --" + option.name + end) != std::string::npos) option.exclusive = true;
    }
  }
  return options;
}

// The text in roff: dashes as minus signs, so that nothing breaks or
// changes at them, and backslashes kept.
std::string roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '-') {
      out += "\\-";
    } else if (c == '\\') {
      out += "\\e";
    } else {
      out += c;
    }
  }
  return out;
}

// A help text as a sentence: a capital first, unless it starts with a
// value to be typed as it stands ("utf-8 or sjis: ..."), and a full stop
// last.
std::string sentence(std::string text, const OptionDoc& option) {
  if (text.empty()) return text;
  bool starts_with_value = false;
  for (const std::string& choice : option.choices) {
    if (text.compare(0, choice.size(), choice) == 0) starts_with_value = true;
  }
  if (!starts_with_value) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (text.back() != '.') text += '.';
  return text;
}

// One option as a tagged paragraph of the page's OPTIONS.
std::string man_entry(const OptionDoc& option) {
  std::string out = ".TP\n";
  std::string dashes = "\\-\\-" + roff(option.name);
  if (option.short_name != 0) {
    out += ".BR \\-" + std::string(1, option.short_name) + " \", \" " + dashes + "\n";
  } else if (!option.choices.empty()) {
    out += ".BR " + dashes + "=" + roff(option.choices[0]);
    for (std::size_t i = 1; i < option.choices.size(); ++i) out += " | " + roff(option.choices[i]);
    out += "\n";
  } else if (option.value_name.empty()) {
    out += ".B " + dashes + "\n";
  } else if (option.joined) {
    out += ".BI " + dashes + "= " + roff(option.value_name) + "\n";
  } else {
    out += ".BI " + dashes + " \" " + roff(option.value_name) + "\"\n";
  }
  std::string text = roff(sentence(option.help, option));
  // A line starting with a dot or a quote would be a request to roff.
  if (!text.empty() && (text[0] == '.' || text[0] == '\'')) text.insert(0, "\\&");
  out += text + "\n";
  return out;
}

// bash: the options after a dash, but none of those that exclude each
// other once one of them is on the line; the values of an option that
// names them, file names after an option whose value is a FILE, nothing
// after another option that takes a value. Loaded on demand by
// bash-completion.
std::string bash_completion(const std::string& command, const std::vector<OptionDoc>& options) {
  std::string function = "_kv_completion_" + command.substr(3);
  for (char& c : function) c = c == '-' ? '_' : c;
  std::string words;
  std::string others;      // the words but the exclusive options
  std::string exclusive;   // their patterns in a case: "--check|--run|--run=*"
  std::string cases;
  std::string takes_value;
  for (const OptionDoc& option : options) {
    std::string word;
    if (option.short_name != 0) word += std::string("-") + option.short_name + " ";
    word += "--" + option.name + (option.value_name.empty() ? " " : "= ");
    words += word;
    if (option.exclusive) {
      if (!exclusive.empty()) exclusive += '|';
      exclusive += "--" + option.name + (option.value_name.empty() ? "" : "|--" + option.name + "=*");
    } else {
      others += word;
    }
    if (option.value_name.empty()) continue;
    if (!option.choices.empty()) {
      std::string list;
      for (const std::string& choice : option.choices) {
        if (!list.empty()) list += ' ';
        list += choice;
      }
      cases += "    --" + option.name + ")\n      COMPREPLY=($(compgen -W '" + list +
               "' -- \"$cur\"))\n      return ;;\n";
    } else if (option.value_name == "FILE") {
      cases += "    --" + option.name + ")\n      _filedir\n      return ;;\n";
    } else {
      if (!takes_value.empty()) takes_value += '|';
      takes_value += "--";
      takes_value += option.name;
    }
  }
  if (!takes_value.empty()) cases += "    " + takes_value + ")\n      return ;;\n";
  words.pop_back();
  if (!others.empty()) others.pop_back();
  // The words before the one completed, "--run=2" as bash splits it.
  std::string exclude =
      exclusive.empty() ? ""
                        : "    local word\n"
                          "    for word in \"${words[@]:1:cword-1}\"; do\n"
                          "      case $word in\n"
                          "        " + exclusive + ")\n"
                          "          offer='" + others + "'\n"
                          "          break ;;\n"
                          "      esac\n"
                          "    done\n";
  return "# bash completion for " + command + ", written by the build from its --help.\n" +
         function + "() {\n" +
         "  local cur prev words cword split\n"
         "  _init_completion -s || return\n"
         "  case $prev in\n" +
         cases +
         "  esac\n"
         "  $split && return\n"
         "  if [[ $cur == -* ]]; then\n"
         "    local offer='" +
         words + "'\n" + exclude +
         "    COMPREPLY=($(compgen -W \"$offer\" -- \"$cur\"))\n"
         "    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace\n"
         "  fi\n"
         "} &&\n"
         "  complete -F " +
         function + " " + command + "\n";
}

// A text inside a zsh _arguments description: brackets and quotes escaped.
std::string zsh_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      if (c == '[' || c == ']' || c == '\\' || c == ':') out += '\\';
      out += c;
    }
  }
  return out;
}

// zsh: one _arguments entry an option; help and version end the line,
// and each of the options that exclude each other excludes them all.
std::string zsh_completion(const std::string& command, const std::vector<OptionDoc>& options) {
  std::string out = "#compdef " + command + "\n# zsh completion for " + command +
                    ", written by the build from its --help.\n_arguments -S \\\n";
  std::string exclusive;
  for (const OptionDoc& option : options) {
    if (option.exclusive) exclusive += (exclusive.empty() ? "(--" : " --") + option.name;
  }
  if (!exclusive.empty()) exclusive += ")";
  for (const OptionDoc& option : options) {
    std::string description = "[";
    description += zsh_text(option.help);
    description += ']';
    if (option.short_name != 0) {
      out += "  '(- *)'{-" + std::string(1, option.short_name) + ",--" + option.name + "}'" +
             description + "' \\\n";
      continue;
    }
    out += "  '";
    if (option.exclusive) out += exclusive;
    out += "--";
    out += option.name;
    if (!option.value_name.empty()) out += '=';
    out += description;
    if (!option.value_name.empty()) {
      out += ':';
      out += zsh_text(option.value_name);
      out += ':';
      if (!option.choices.empty()) {
        out += "(";
        for (std::size_t i = 0; i < option.choices.size(); ++i) {
          if (i != 0) out += ' ';
          out += option.choices[i];
        }
        out += ")";
      } else if (option.value_name == "FILE") {
        out += "_files";
      } else {
        out += " ";
      }
    }
    out += "' \\\n";
  }
  out.erase(out.size() - 3);
  return out + "\n";
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: option_docs OUT_DIR BIN_DIR PROGRAM...\n";
    return 2;
  }
  const std::filesystem::path out_dir = argv[1];
  const std::filesystem::path bin_dir = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::string program = (bin_dir / argv[i]).string();
    const std::string command = std::string("kv-") + argv[i];
    std::vector<OptionDoc> options = read_help(output_of(quoted(program) + " --help"));
    if (options.empty()) {
      std::cerr << "option_docs: " << program << " --help lists no options\n";
      return 1;
    }
    std::string all;
    std::string settings;
    for (OptionDoc& option : options) {
      if (!option.value_name.empty()) option.choices = choices_of(program, option);
      all += man_entry(option);
      if (option.shared) settings += man_entry(option);
    }
    bool written = write_file(out_dir / "bash" / command, bash_completion(command, options)) &&
                   write_file(out_dir / "zsh" / ("_" + command), zsh_completion(command, options)) &&
                   write_file(out_dir / "man" / (command + ".options.man"), all) &&
                   write_file(out_dir / "man" / (command + ".settings.man"), settings);
    if (!written) {
      std::cerr << "option_docs: cannot write into " << out_dir << "\n";
      return 1;
    }
  }
  return 0;
}
