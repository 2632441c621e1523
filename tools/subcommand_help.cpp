// `usbdisp help [TOPIC]` and `usbdisp version`: answers without a machine.
#include <fmt/format.h>

#include "tools/commands.h"
#include "tools/subcommands.h"

namespace tools {

int HelpSubcommand(CommandLine& line) {
  if (line.helpTopic.empty()) {
    // App::help() would describe the subcommand that was chosen: this one.
    fmt::print("{}", line.app.get_formatter()->make_help(&line.app, "usbdisp", CLI::AppFormatMode::Normal));
    return 0;
  }
  for (CLI::App* topic : {line.ctl, line.machine, line.demo, line.desktop}) {
    if (topic->get_name() == line.helpTopic) {
      fmt::print("{}", topic->help("usbdisp"));
      return 0;
    }
  }
  const auto help = CommandHelp(line.helpTopic);
  if (!help) {
    return Fail(fmt::format("'{}' is not a command (see 'usbdisp ctl --help')", line.helpTopic), kExitUsage);
  }
  fmt::print("{}", *help);
  return 0;
}

int VersionSubcommand(CommandLine&) {
  fmt::print("{}\n", VersionText());
  return 0;
}

}  // namespace tools
