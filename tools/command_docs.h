// The man page and the bash completion of usbdisp, written from the
// command-line table and ctl's command table.
#pragma once
#include <string>

#include "tools/command_line.h"

namespace tools {

// usbdisp(1) in roff: the subcommands with their options, every ctl command
// with its usage, summary and example, the first five minutes, the exit codes.
std::string ManPage(const CommandLine& line);
// A bash completion script: subcommands, their options, ctl's commands and
// each command's options, after ctl's options and after every "--".
std::string BashCompletion(const CommandLine& line);

// The options a ctl command's usage names ("--out", "--json", ...).
std::vector<std::string> UsageOptions(std::string_view usage);

}  // namespace tools
