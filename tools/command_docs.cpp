/*
 * Turns the CLI11 parser built by BuildCommandLine and ctl's command table into two texts, a roff
 * man page and a bash completion script. ManPage and BashCompletion each append to one string from
 * top to bottom, so the order of the appends is the order of the output. Both collect options
 * through NamedOptions, so a long option added to ctl, machine or demo reaches both texts. Words
 * for ctl's commands come from AllCommands, with UsageOptions picking the option names out of each
 * usage. No state is kept between calls.
 */
#include "tools/command_docs.h"

#include <algorithm>

#include <fmt/format.h>

#include "tools/commands.h"
#include "tools/version.h"

namespace tools {
namespace {

// Text safe in roff: backslashes and hyphens escaped, no line that starts
// with a control character.
std::string Roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // The \& escape prints nothing but takes the first column, so roff shows the dot or apostrophe
  // instead of reading a request: ".TP" becomes "\&.TP".
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

// Long names come before short ones whatever order they were declared in: "-V,--version" gives
// "--version, -V".
std::string OptionNames(const CLI::Option* option) {
  std::string names;
  for (const std::string& name : option->get_lnames()) names += (names.empty() ? "--" : ", --") + name;
  for (const std::string& name : option->get_snames()) names += (names.empty() ? "-" : ", -") + name;
  return names;
}

// Every option of a subcommand, each with its names, value and help.
std::vector<const CLI::Option*> NamedOptions(const CLI::App& app) {
  std::vector<const CLI::Option*> options;
  for (const CLI::Option* option : app.get_options()) {
    // Positionals, such as help's TOPIC, have no dashed name and stay out of the option lists.
    if (!option->nonpositional()) continue;
    if (option->get_lnames().empty() && option->get_snames().empty()) continue;
    options.push_back(option);
  }
  return options;
}

std::string ManOptions(const CLI::App& app) {
  std::string page;
  for (const CLI::Option* option : NamedOptions(app)) {
    const std::string value = option->get_option_text().empty() ? "" : " " + option->get_option_text();
    // After .TP the next line is the tag and what follows is the indented text, so names and value
    // must share one line.
    page += fmt::format(".TP\n\\fB{}\\fR{}\n{}\n", Roff(OptionNames(option)), Roff(value),
                        Roff(option->get_description()));
  }
  return page;
}

// The order here is the order of the man page's sections. The list is kept by hand, so a new
// subcommand gets no section until it is added.
std::vector<const CLI::App*> Subcommands(const CommandLine& line) {
  return {line.ctl, line.machine, line.demo, line.desktop, line.help, line.version};
}

// The long names of a subcommand's options, and of those that take a value.
std::string LongNames(const CLI::App& app, bool takingValues) {
  std::string names;
  for (const CLI::Option* option : NamedOptions(app)) {
    if (takingValues && option->get_type_size() == 0) continue;
    for (const std::string& name : option->get_lnames()) names += (names.empty() ? "--" : " --") + name;
  }
  return names;
}

std::string CommandNames() {
  std::string names;
  for (const CommandEntry* entry : AllCommands()) names += (names.empty() ? "" : " ") + std::string(entry->name);
  return names;
}

}  // namespace

std::vector<std::string> UsageOptions(std::string_view usage) {
  constexpr std::string_view kNameCharacters = "abcdefghijklmnopqrstuvwxyz0123456789-";
  std::vector<std::string> options;
  // For "x [--out FILE]" at is 3 and end is 8, the space after the name, which gives "--out". A
  // name that runs to the end of the usage makes the search return npos, which min turns into the
  // size. A bare "--" has end equal to at + 2 and is dropped. Continuing from end moves at least
  // two characters on, so the loop ends.
  for (std::size_t at = usage.find("--"); at != std::string_view::npos; at = usage.find("--", at)) {
    const std::size_t end = std::min(usage.find_first_not_of(kNameCharacters, at + 2), usage.size());
    if (end > at + 2) options.emplace_back(usage.substr(at, end - at));
    at = end;
  }
  return options;
}

// The literals here already carry their roff escapes, while text from the parser and the command
// table goes through Roff. Sending a literal through Roff as well would print its backslashes.
std::string ManPage(const CommandLine& line) {
  std::string page = fmt::format(".TH USBDISP 1 \"\" \"usbdisp {}\" \"User Commands\"\n", kToolVersion);
  page += ".SH NAME\nusbdisp \\- the USB display adapter's tool, run against an emulated adapter and the driver\n";
  page += ".SH SYNOPSIS\n";
  page += ".B usbdisp ctl\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGS\\fR] [\\fB\\-\\-\\fR \\fICOMMAND\\fR "
          "[\\fIARGS\\fR]]...\n.br\n";
  page += ".B usbdisp machine\n[\\fIOPTIONS\\fR]\n.br\n.B usbdisp demo\n[\\fIOPTIONS\\fR]\n.br\n";
  page += ".B usbdisp desktop record\n\\fIDISPLAY\\fR \\fB\\-\\-out\\fR \\fIFILE\\fR [\\fIOPTIONS\\fR]\n.br\n";
  page += ".B usbdisp help\n[\\fITOPIC\\fR]\n.br\n.B usbdisp version\n";
  page += ".SH DESCRIPTION\n" + Roff(line.app.get_description()) + "\n";
  page += ".SH FIRST FIVE MINUTES\n.nf\n" + Roff(FirstMinutesText()) + "\n.fi\n";
  page += ".SH OPTIONS\n" + ManOptions(line.app);
  for (const CLI::App* sub : Subcommands(line)) {
    page += fmt::format(".SH {}\n{}\n", Roff("usbdisp " + sub->get_name()), Roff(sub->get_description()));
    page += ManOptions(*sub);
  }
  page += ".SH CTL COMMANDS\nEvery command takes \\fB\\-\\-json\\fR: the run then prints one JSON document per "
          "command and line, and nothing else on standard output.\n";
  for (const CommandEntry* entry : AllCommands()) {
    page += fmt::format(".TP\n\\fB{}\\fR\n{}\n", Roff(entry->usage), Roff(entry->summary));
    if (entry->example != nullptr) page += fmt::format(".br\nExample: \\fBusbdisp ctl {}\\fR\n", Roff(entry->example));
  }
  page += ".SH EXIT STATUS\n.TP\n0\nevery command succeeded\n.TP\n1\na command, the driver or the machine failed\n"
          ".TP\n2\nthe command line is wrong: an unknown word, a bad value, a file that cannot be read or written, "
          "two writers of standard output\n";
  page += ".SH ENVIRONMENT\n.TP\nUSBDISP_VNC_PASSWORD\nthe VNC viewers' password when no "
          "\\fB\\-\\-vnc\\-password\\-file\\fR is given\n.TP\nXDG_RUNTIME_DIR\nthe folder of the default control "
          "socket, usbdisp.sock\n";
  return page;
}

std::string BashCompletion(const CommandLine& line) {
  std::string script = "# bash completion for usbdisp, generated from its command table\n";
  script += "_usbdisp_command_options() {\n  case $1 in\n";
  for (const CommandEntry* entry : AllCommands()) {
    std::string options;
    for (const std::string& option : UsageOptions(entry->usage)) options += (options.empty() ? "" : " ") + option;
    // A usage that names no option still offers --json.
    script += fmt::format("    {}) echo \"{}\" ;;\n", entry->name, options.empty() ? "--json" : options);
  }
  script += "  esac\n}\n\n";
  script += "_usbdisp() {\n";
  // Script lines with shell braces are appended as plain strings; in fmt::format each brace would
  // have to be doubled.
  script += "  local cur=${COMP_WORDS[COMP_CWORD]} sub=${COMP_WORDS[1]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
  script += "  COMPREPLY=()\n";
  script += "  if (( COMP_CWORD == 1 )); then\n";
  script += fmt::format("    COMPREPLY=($(compgen -W \"ctl machine demo desktop help version {}\" -- \"$cur\"))\n",
                        LongNames(line.app, false));
  script += "    return\n  fi\n";
  script += fmt::format("  local commands=\"{}\"\n", CommandNames());
  script += "  case $sub in\n";
  for (const CLI::App* sub : {line.machine, line.demo}) {
    script += fmt::format("    {})\n", sub->get_name());
    // After an option that takes a value, file names are offered, whatever kind of value it is.
    // The spaces around the list and around $prev make the match cover whole words: without them
    // --vnc would also match inside --vnc-password-file.
    script += fmt::format("      case \" {} \" in *\" $prev \"*) COMPREPLY=($(compgen -f -- \"$cur\")); return ;; esac\n",
                          LongNames(*sub, true));
    script += fmt::format("      COMPREPLY=($(compgen -W \"{} --help\" -- \"$cur\")) ;;\n", LongNames(*sub, false));
  }
  script += "    desktop) COMPREPLY=($(compgen -W \"record --seconds --out --help\" -- \"$cur\")) ;;\n";
  script += "    help) COMPREPLY=($(compgen -W \"ctl machine demo desktop $commands\" -- \"$cur\")) ;;\n";
  // ctl: the command of the current group is the first word after ctl's
  // options or after the last "--"; the words of an option's value are skipped.
  script += "    ctl)\n";
  script += fmt::format("      local valued=\" {} \" command=\"\" i word\n", LongNames(*line.ctl, true));
  // The scan starts at 2, behind "usbdisp ctl", and stops before the word being completed, so a
  // half-typed command never counts as the current one.
  script += "      for (( i = 2; i < COMP_CWORD; i++ )); do\n";
  script += "        word=${COMP_WORDS[i]}\n";
  script += "        if [[ $word == -- ]]; then command=\"\"\n";
  script += "        elif [[ -z $command && $valued == *\" $word \"* ]]; then\n";
  // The extra i++ steps over the option's value. The path of --connect is optional, so a command
  // name right after it is not skipped: in "--connect set-mode" the next round takes set-mode as
  // the command, while in "--connect /tmp/s set-mode" the path is passed over first.
  script += "          [[ $word == --connect && \" $commands \" == *\" ${COMP_WORDS[i+1]} \"* ]] || (( i++ ))\n";
  script += "        elif [[ -z $command && $word != -* ]]; then command=$word\n";
  script += "        fi\n";
  script += "      done\n";
  script += "      if [[ -z $command ]]; then\n";
  script += "        if [[ $valued == *\" $prev \"* ]]; then COMPREPLY=($(compgen -f -- \"$cur\")); return; fi\n";
  script += fmt::format("        COMPREPLY=($(compgen -W \"$commands help {} --help\" -- \"$cur\"))\n",
                        LongNames(*line.ctl, false));
  script += "      else\n";
  script += "        COMPREPLY=($(compgen -W \"$(_usbdisp_command_options \"$command\") --help --\" -- \"$cur\"))\n";
  // File names join the offer only while the current word does not start with a dash, since an
  // argument may be a file.
  script += "        [[ $cur == -* ]] || COMPREPLY+=($(compgen -f -- \"$cur\"))\n";
  script += "      fi ;;\n";
  script += "  esac\n}\ncomplete -F _usbdisp usbdisp\n";
  return script;
}

}  // namespace tools
