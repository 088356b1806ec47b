// Writes what documents and completes the programs' options, from the
// tables of options that read them and print their --help: for each
// program the bash and zsh completions and the manual page's lines of its
// options.
//
// Usage: option_docs OUT_DIR PROGRAM...
// writes OUT_DIR/bash/kv-PROGRAM, OUT_DIR/zsh/_kv-PROGRAM,
// OUT_DIR/man/kv-PROGRAM.options.man (every option) and
// OUT_DIR/man/kv-PROGRAM.settings.man (the shared settings alone).
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "launcher/options.h"
#include "toolkit/program/command_line.h"
#include "toolkit/program/shared_options.h"

namespace {

struct OptionDoc {
  char short_name = 0;      // 'h' for -h, else 0
  std::string name;         // "pace"
  std::string value_name;   // "N", or empty for a switch
  bool joined = false;      // shown as --pace=N rather than --run N
  std::string help;         // its --help text, lines joined by spaces
  std::vector<std::string> choices;  // the only values it takes, for a choice
  bool file = false;        // its value is a file's name
  bool shared = false;      // one of the settings every program takes
  bool exclusive = false;   // one of those of which only one can be given
};

// A value offered to a shell as it stands: lower-case letters, digits
// and "-._", nothing a shell would read as more.
bool plain_word(const char* word) {
  if (*word == '\0') return false;
  for (const char* c = word; *c != '\0'; ++c) {
    if (!std::islower(static_cast<unsigned char>(*c)) &&
        !std::isdigit(static_cast<unsigned char>(*c)) && *c != '-' && *c != '.' && *c != '_') {
      return false;
    }
  }
  return true;
}

// A help text as one line: --help starts each "\n" on a line of its own.
std::string one_line(const char* help) {
  std::string text = help;
  for (char& c : text) c = c == '\n' ? ' ' : c;
  return text;
}

// Which of a program's options a table holds, which says how they are shown.
enum class OptionGroup {
  own,                  // the program's own, shown as --run N
  own_with_exclusions,  // the same, two or more of them marked as excluding each other
  shared,               // the settings every program takes, shown as --pace=N
};

// An option of the table as the documents take it; false when a choice
// names no values or one that cannot stand in a shell as it is.
bool describe(const kv::Option& option, OptionGroup group, OptionDoc& doc) {
  doc.name = option.name;
  doc.value_name = option.value_name != nullptr ? option.value_name : "";
  doc.joined = group == OptionGroup::shared;
  doc.help = one_line(option.help);
  doc.shared = group == OptionGroup::shared;
  doc.exclusive = group == OptionGroup::own_with_exclusions && option.exclusive;
  if (option.value_name == nullptr) return true;
  doc.file = option.kind == kv::ValueKind::file;
  if (option.kind != kv::ValueKind::choice) return true;
  for (const char* choice : option.choices) {
    if (!plain_word(choice)) return false;
    doc.choices.emplace_back(choice);
  }
  return !doc.choices.empty();
}

// The options a program takes, in the order of its --help: help and
// version, its own (`own`, none for a display program), then the shared
// settings. Its own exclude each other only when two or more are marked
// so, as --help tells only then; empty when a choice is faulty.
std::vector<OptionDoc> options_of(const kv::ProgramInfo* own) {
  std::vector<OptionDoc> options;
  for (const kv::EndingOption& ending : kv::kEndingOptions) {
    OptionDoc doc;
    doc.short_name = ending.short_name;
    doc.name = ending.name;
    doc.help = ending.help;
    options.push_back(doc);
  }
  const int own_count = own != nullptr ? own->option_count : 0;
  int exclusive = 0;
  for (int i = 0; i < own_count; ++i) exclusive += own->options[i].exclusive ? 1 : 0;
  const OptionGroup group = exclusive >= 2 ? OptionGroup::own_with_exclusions : OptionGroup::own;
  for (int i = 0; i < own_count; ++i) {
    OptionDoc doc;
    if (!describe(own->options[i], group, doc)) return {};
    options.push_back(doc);
  }
  for (const kv::Option& setting : kv::kSettings) {
    OptionDoc doc;
    if (!describe(setting, OptionGroup::shared, doc)) return {};
    options.push_back(doc);
  }
  return options;
}

// The program's own options: the launcher's; a display program takes the
// shared ones alone (run_display_program is given none of its own).
const kv::ProgramInfo* own_options(const std::string& program) {
  return program == kv::launcher::kProgramInfo.name ? &kv::launcher::kProgramInfo : nullptr;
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
    } else if (option.file) {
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
  return "# bash completion for " + command + ", written by the build from its table of options.\n" +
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
                    ", written by the build from its table of options.\n_arguments -S \\\n";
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
      } else if (option.file) {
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
  if (argc < 3) {
    std::cerr << "usage: option_docs OUT_DIR PROGRAM...\n";
    return 2;
  }
  const std::filesystem::path out_dir = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string command = std::string("kv-") + argv[i];
    std::vector<OptionDoc> options = options_of(own_options(argv[i]));
    if (options.empty()) {
      std::cerr << "option_docs: a choice of " << argv[i]
                << " names no values, or one that is not a plain word\n";
      return 1;
    }
    std::string all;
    std::string settings;
    for (const OptionDoc& option : options) {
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
