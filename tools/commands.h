// The commands of `usbdisp ctl`: each one parses its words into an action
// first (so that bad input is refused before the machine starts), then the
// actions run in order against the machine (embedded or behind a socket).
#pragma once
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/device_channel.h"
#include "tools/mode_lookup.h"

namespace tools {

// What the commands of one run share: the machine they talk to, and the
// mode that was set when the adapter last stopped or went to sleep.
struct Session {
  DeviceChannel& channel;
  std::optional<std::uint32_t> modeBeforePowerDown = std::nullopt;
  // When any command of the run has --json, every command answers with one
  // JSON document on one line, and nothing else goes to standard output.
  bool json = false;
};

// A command's answer: its document as one line of JSON in a JSON run, its
// text (a line end added) otherwise.
void Answer(const Session& session, const nlohmann::json& document, std::string_view text);

// The mode set last through the machine's control path, while the adapter keeps it.
std::optional<CatalogueMode> CurrentMode(Session& session);

using Action = std::function<void(Session&)>;

// The words after a command's name, with its options taken out as asked.
// --json is every command's and is taken out before the command sees them.
class Arguments {
 public:
  Arguments(std::string_view usage, std::vector<std::string> words);
  bool AsksForJson() const { return json_; }

  // Removes "NAME VALUE" and returns VALUE; empty when absent.
  std::optional<std::string> TakeOption(std::string_view name);
  bool TakeFlag(std::string_view name);
  // Throws "usage: ..." unless [minimum, maximum] words remain, and names a
  // word that looks like an unknown option.
  void Expect(std::size_t minimum, std::size_t maximum) const;

  std::size_t Size() const { return words_.size(); }
  const std::string& operator[](std::size_t index) const { return words_[index]; }
  std::span<const std::string> From(std::size_t index) const {
    return std::span<const std::string>(words_).subspan(index);
  }

 private:
  std::string_view usage_;
  std::vector<std::string> words_;
  bool json_ = false;
};

struct CommandEntry {
  const char* name;
  const char* usage;
  const char* summary;
  Action (*parse)(Arguments& arguments);
  const char* example = nullptr;  // the words after "usbdisp ctl"
  const char* details = nullptr;  // more lines for the command's own help
};

// Each group lives in its own file.
std::span<const CommandEntry> RegisterCommands();
std::span<const CommandEntry> ConfigCommands();
std::span<const CommandEntry> I2cCommands();
std::span<const CommandEntry> DisplayCommands();
std::span<const CommandEntry> MachineCommands();
std::span<const CommandEntry> PipeCommands();
std::span<const CommandEntry> ClientCommands();
std::span<const CommandEntry> ClientCallCommands();
std::span<const CommandEntry> WatchCommands();

struct BoundCommand {
  std::string name;
  Action action;
  bool json = false;  // the command's words held --json
};

// Splits the words at "--" and parses each command; throws ToolError
// prefixed with the command's name.
std::vector<BoundCommand> ParseCommands(const std::vector<std::string>& words);
// True when any command asks for JSON: the whole run then answers in JSON Lines.
bool AnswersInJson(const std::vector<BoundCommand>& commands);
// Runs the commands in order, stopping at the first that fails (its error
// is rethrown prefixed with the command's name); answers in JSON Lines when
// any command asks for it.
void RunCommands(Session& session, const std::vector<BoundCommand>& commands);
bool IsCommand(std::string_view word);
// Every command, in the order the usage list shows them.
std::vector<const CommandEntry*> AllCommands();
// One line per command: usage and summary, in two aligned columns.
std::string CommandList();
// One command's usage, summary and example; empty for a word that names none.
std::optional<std::string> CommandHelp(std::string_view name);
// The help of the first command whose words hold "--help" or "-h"; empty
// when none asks (or the one that asks is no command).
std::optional<std::string> HelpAskedFor(const std::vector<std::string>& words);

// Shorthand for a control code that must succeed.
std::vector<std::uint8_t> Call(Session& session, std::uint32_t code, const std::vector<std::uint8_t>& input,
                               std::size_t outputLength);

}  // namespace tools
