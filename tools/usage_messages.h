// The command-line parser's complaints told in the tool's own words: what
// was wrong and what to type instead.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tools/command_line.h"

namespace tools {

// The program's first word must name a subcommand or ask for help or the
// version; the message for one that does not, empty otherwise.
std::optional<std::string> FirstWordMessage(const CommandLine& line, const std::vector<std::string>& words);
// The message for a parse error of the subcommand named by the first word.
std::string UsageMessage(const CommandLine& line, const CLI::ParseError& error, const std::vector<std::string>& words);

}  // namespace tools
