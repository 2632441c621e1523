/*
 * Turns the words after `usbdisp ctl` into actions and runs them against one session.
 * ParseCommands cuts the words into groups, looks up the first word of each in the tables
 * AllCommands gathers, and hands the rest to that entry's parse function as an Arguments;
 * RunCommands later calls the resulting actions in order. Parsing covers the whole list first, so
 * a bad word in the last command stops the run before the first one acts. The help functions read
 * the same tables.
 */
#include "tools/commands.h"

#include <algorithm>

#include <fmt/format.h>

#include "tools/json_output.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

constexpr std::string_view kSeparator = "--";
constexpr std::string_view kJsonFlag = "--json";

// The match is exact, and on a duplicate name the group listed earlier in AllCommands wins. The
// pointer refers to the group's own table, not to the temporary vector searched here.
const CommandEntry* FindCommand(std::string_view name) {
  for (const CommandEntry* entry : AllCommands()) {
    if (name == entry->name) return entry;
  }
  return nullptr;
}

}  // namespace

// The loop removes repeated --json words too; one left over would be refused by Expect as an
// unknown option. usage_ is a view, so the text passed in must outlive this object.
Arguments::Arguments(std::string_view usage, std::vector<std::string> words)
    : usage_(usage), words_(std::move(words)) {
  while (TakeFlag(kJsonFlag)) json_ = true;
}

// Takes the first match: from {"--out", "f", "x"} it returns "f" and leaves {"x"}. A second
// "--out" stays behind for Expect to refuse.
std::optional<std::string> Arguments::TakeOption(std::string_view name) {
  for (std::size_t i = 0; i < words_.size(); ++i) {
    if (words_[i] != name) continue;
    if (i + 1 == words_.size()) throw ToolError(fmt::format("{} needs a value", name));
    std::string value = words_[i + 1];
    words_.erase(words_.begin() + static_cast<std::ptrdiff_t>(i), words_.begin() + static_cast<std::ptrdiff_t>(i + 2));
    return value;
  }
  return std::nullopt;
}

bool Arguments::TakeFlag(std::string_view name) {
  for (std::size_t i = 0; i < words_.size(); ++i) {
    if (words_[i] == name) {
      words_.erase(words_.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

// Call this after the options are taken, since a word still starting with "--" counts as unknown.
// That check comes first so that a misspelt option is named instead of being reported as a wrong
// word count.
void Arguments::Expect(std::size_t minimum, std::size_t maximum) const {
  for (const std::string& word : words_) {
    if (word.starts_with("--")) throw ToolError(fmt::format("unknown option '{}' (usage: {})", word, usage_));
  }
  if (words_.size() < minimum || words_.size() > maximum) throw ToolError(fmt::format("usage: {}", usage_));
}

std::vector<BoundCommand> ParseCommands(const std::vector<std::string>& words) {
  // Starting with one empty group means that no words at all, or a leading, trailing or doubled
  // "--", leaves an empty group, which is refused below.
  std::vector<std::vector<std::string>> groups(1);
  for (const std::string& word : words) {
    if (word == kSeparator) {
      groups.emplace_back();
    } else {
      groups.back().push_back(word);
    }
  }
  std::vector<BoundCommand> commands;
  for (const auto& group : groups) {
    if (group.empty()) throw ToolError("a command is missing (see 'usbdisp ctl --help')");
    const std::string& name = group.front();
    const CommandEntry* entry = FindCommand(name);
    if (entry == nullptr) throw ToolError(fmt::format("'{}' is not a command (see 'usbdisp ctl --help')", name));
    Arguments arguments(entry->usage, std::vector<std::string>(group.begin() + 1, group.end()));
    try {
      // The action runs after `arguments` is gone, so a parse function must capture copies of what
      // it needs.
      Action action = entry->parse(arguments);
      commands.push_back({name, std::move(action), arguments.AsksForJson()});
    } catch (const ToolError& error) {
      throw ToolError(fmt::format("{}: {}", name, error.what()));
    }
  }
  return commands;
}

bool AnswersInJson(const std::vector<BoundCommand>& commands) {
  return std::any_of(commands.begin(), commands.end(), [](const BoundCommand& command) { return command.json; });
}

void RunCommands(Session& session, const std::vector<BoundCommand>& commands) {
  // Set before the first action, so in "rotation -- mirror --json" the rotation answers in JSON as
  // well.
  session.json = session.json || AnswersInJson(commands);
  for (const BoundCommand& command : commands) {
    try {
      command.action(session);
    } catch (const FileError& error) {
      // Each error type is rethrown as itself, so a caller can still tell them apart.
      throw FileError(fmt::format("{}: {}", command.name, error.what()));
    } catch (const UsageError& error) {
      throw UsageError(fmt::format("{}: {}", command.name, error.what()));
    } catch (const ToolError& error) {
      throw ToolError(fmt::format("{}: {}", command.name, error.what()));
    }
    // A finished command's answer reaches a pipe before the next command waits or fails.
    std::fflush(stdout);
  }
}

bool IsCommand(std::string_view word) { return FindCommand(word) != nullptr; }

std::vector<const CommandEntry*> AllCommands() {
  std::vector<const CommandEntry*> entries;
  // A group has to be listed here for its commands to be found, run and shown in the help.
  for (const auto group : {DisplayCommands, RegisterCommands, ConfigCommands, I2cCommands, ClientCommands,
                           ClientCallCommands, MachineCommands, WatchCommands, PipeCommands}) {
    for (const CommandEntry& entry : group()) entries.push_back(&entry);
  }
  return entries;
}

std::string CommandList() {
  std::size_t width = 0;
  for (const CommandEntry* entry : AllCommands()) width = std::max(width, std::string_view(entry->usage).size());
  std::string text;
  for (const CommandEntry* entry : AllCommands()) text += fmt::format("  {:<{}}  {}\n", entry->usage, width, entry->summary);
  return text;
}

std::optional<std::string> CommandHelp(std::string_view name) {
  const CommandEntry* entry = FindCommand(name);
  if (entry == nullptr) return std::nullopt;
  std::string text = fmt::format("usage: usbdisp ctl {}\n  {}\n", entry->usage, entry->summary);
  // Details are added as they stand and must bring their own line ends, unlike the example.
  if (entry->details != nullptr) text += entry->details;
  if (entry->example != nullptr) text += fmt::format("example:\n  usbdisp ctl {}\n", entry->example);
  return text;
}

// Tracks the first word of the current group, so "attach -- detach --help" gives the help of
// detach.
std::optional<std::string> HelpAskedFor(const std::vector<std::string>& words) {
  std::string_view command;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i == 0 || words[i - 1] == kSeparator) command = words[i];
    if (words[i] == "--help" || words[i] == "-h") return CommandHelp(command);
  }
  return std::nullopt;
}

void Answer(const Session& session, const nlohmann::json& document, std::string_view text) {
  if (session.json) {
    PrintJson(document);
  } else {
    fmt::print("{}\n", text);
  }
}

std::vector<std::uint8_t> Call(Session& session, std::uint32_t code, const std::vector<std::uint8_t>& input,
                               std::size_t outputLength) {
  return session.channel.ControlOrThrow(code, input, outputLength);
}

std::optional<CatalogueMode> CurrentMode(Session& session) {
  const auto number = session.channel.CurrentModeNumber();
  // Empty when no mode number is known, and also when the lookup finds nothing for it.
  return number ? FindCatalogueMode(*number) : std::nullopt;
}

}  // namespace tools
