// `usbdisp ctl`: the commands of one run, parsed before a machine starts
// (the embedded one, or a running one behind its socket), then run in order.
#include <memory>

#include <fmt/format.h>

#include "tools/commands.h"
#include "tools/embedded_machine.h"
#include "tools/output_claims.h"
#include "tools/socket_channel.h"
#include "tools/subcommands.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

constexpr std::string_view kHelpWord = "help";

int PrintCommandHelp(const std::string& name) {
  const auto help = CommandHelp(name);
  if (!help) return Fail(fmt::format("'{}' is not a command (see 'usbdisp ctl --help')", name), kExitUsage);
  fmt::print("{}", *help);
  return 0;
}

// "help [COMMAND]" and "COMMAND --help" answer without a machine; empty
// when the words ask for no help.
std::optional<int> AnswerHelp(const CLI::App& ctl, const std::vector<std::string>& words) {
  if (!words.empty() && words.front() == kHelpWord) {
    if (words.size() == 1) {
      fmt::print("{}", ctl.help());
      return 0;
    }
    if (words.size() == 2) return PrintCommandHelp(words[1]);
    return Fail("ctl: usage: usbdisp ctl help [COMMAND]", kExitUsage);
  }
  if (const auto help = HelpAskedFor(words)) {
    fmt::print("{}", *help);
    return 0;
  }
  return std::nullopt;
}

std::vector<BoundCommand> ParseRun(const std::vector<std::string>& words) {
  try {
    return ParseCommands(words);
  } catch (const ToolError& error) {
    throw UsageError(error.what());
  }
}

// The embedded machine refuses only what its options gave it (an EDID file
// that is not one); a running machine that does not answer is no fault of
// the command line.
std::unique_ptr<DeviceChannel> OpenMachine(const CommandLine& line, const std::string& socketPath) {
  if (!line.connection.wanted) {
    try {
      return std::make_unique<EmbeddedMachine>(line.config);
    } catch (const ToolError& error) {
      throw UsageError(error.what());
    }
  }
  try {
    return std::make_unique<SocketChannel>(socketPath.empty() ? DefaultSocketPath() : socketPath);
  } catch (const FileError& error) {
    throw ToolError(error.what());
  }
}

}  // namespace

int CtlSubcommand(CommandLine& line) {
  line.connection.wanted = line.ctl->count("--connect") > 0;
  std::vector<std::string> words = line.ctl->remaining();
  std::string socketPath = line.connection.path;
  // "--connect status": the word after --connect is a path only when it names no command.
  if (line.connection.wanted && IsCommand(socketPath)) {
    words.insert(words.begin(), socketPath);
    socketPath.clear();
  }
  if (const auto answered = AnswerHelp(*line.ctl, words)) return *answered;
  return RunReportingErrors("", [&] {
    if (line.connection.wanted && HasMachineOptions(line)) {
      throw UsageError("ctl: --connect uses a running machine; give machine options to 'usbdisp machine'");
    }
    ApplyMachineWords(line, true);
    if (words.empty()) {
      throw UsageError("ctl: no command given: type one after ctl, as in 'usbdisp ctl status' (see 'usbdisp ctl --help')");
    }
    if (words.front().starts_with("-") && words.front() != "--") {
      throw UsageError(fmt::format("ctl: unknown option '{}' (see 'usbdisp ctl --help')", words.front()));
    }
    const std::vector<BoundCommand> commands = ParseRun(words);
    if (AnswersInJson(commands)) ClaimStandardOutput("--json");
    std::unique_ptr<DeviceChannel> machine = OpenMachine(line, socketPath);
    Session session{*machine};
    RunCommands(session, commands);
    return 0;
  });
}

}  // namespace tools
