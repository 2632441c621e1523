// usbdisp: a user-mode tool for the USB display adapter, run against an
// emulated adapter and the real driver on a simulated machine in-process.
//   usbdisp ctl [OPTIONS] COMMAND [ARGS] [-- COMMAND [ARGS]]...
//   usbdisp ctl --connect [PATH] COMMAND [ARGS] [-- COMMAND [ARGS]]...
//   usbdisp machine [OPTIONS] [--socket PATH] [--vnc [HOST:]DISPLAY [--web]]
//   usbdisp demo [OPTIONS]
//   usbdisp desktop record DISPLAY --seconds S --out FILE
//   usbdisp help [TOPIC] | version
#include <new>
#include <string>
#include <vector>

#include "tools/command_line.h"
#include "tools/subcommands.h"
#include "tools/usage_messages.h"

namespace {

using tools::CommandLine;

// The subcommand that was parsed runs; exactly one was.
int Dispatch(CommandLine& line) {
  const std::pair<CLI::App*, int (*)(CommandLine&)> subcommands[] = {
      {line.ctl, tools::CtlSubcommand},   {line.machine, tools::MachineSubcommand},
      {line.demo, tools::DemoSubcommand}, {line.desktop, tools::DesktopSubcommand},
      {line.help, tools::HelpSubcommand},
      {line.version, tools::VersionSubcommand},
  };
  for (const auto& [subcommand, run] : subcommands) {
    if (subcommand->parsed()) return run(line);
  }
  return tools::Fail("no subcommand ran (see 'usbdisp --help')", tools::kExitUsage);
}

int Run(int argc, char** argv) {
  const std::unique_ptr<CommandLine> line = tools::BuildCommandLine();
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (const auto message = tools::FirstWordMessage(*line, words)) return tools::Fail(*message, tools::kExitUsage);
  try {
    line->app.parse(argc, argv);
  } catch (const CLI::Success& helpOrVersion) {
    return line->app.exit(helpOrVersion);
  } catch (const CLI::ParseError& error) {
    return tools::Fail(tools::UsageMessage(*line, error, words), tools::kExitUsage);
  }
  return Dispatch(*line);
}

}  // namespace

// Whatever escapes the commands (memory running out, a library's own
// exception) ends the tool with one line, never with an abort.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return tools::Fail("out of memory", tools::kExitFailed);
  } catch (const std::exception& error) {
    return tools::Fail(error.what(), tools::kExitFailed);
  }
}
