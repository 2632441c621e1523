// The subcommands of usbdisp, one function each, and what they share: the
// exit codes, the one mapping of the tool's errors to them, and the machine
// options every subcommand that starts a machine reads.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tools/command_line.h"

namespace tools {

constexpr int kExitFailed = 1;  // a command or the machine failed
constexpr int kExitUsage = 2;   // the command line is wrong

// Prints "usbdisp: MESSAGE" on standard error; returns `code`.
int Fail(std::string_view message, int code);
// Runs `body` and returns its exit code; a UsageError or FileError (bad
// input) ends it with exit 2, any other ToolError with exit 1, its message
// after `prefix: ` when a prefix is given.
int RunReportingErrors(std::string_view prefix, const std::function<int()>& body);

// A number given to an option, in [minimum, maximum]; throws UsageError
// "OPTION takes WHAT, not 'TEXT'".
std::uint32_t OptionNumber(std::string_view option, const std::string& text, std::uint32_t minimum,
                           std::uint32_t maximum, std::string_view what);
// Throws UsageError "OPTION needs NEEDED (for example: EXAMPLE)" when
// `given` holds without `present`.
void RequireWith(bool given, bool present, std::string_view option, std::string_view needed, std::string_view example);

// The machine's settings and clients from their words, its --edid-raw
// checked, its output files checked (and standard output claimed) before it
// starts. Throws ToolError.
void ApplyMachineWords(CommandLine& line, bool withClients);
// Any option that shapes a machine, for the subcommands that use a running one.
bool HasMachineOptions(const CommandLine& line);

// Whether the words name an X display: [HOST]:DISPLAY[.SCREEN].
bool IsDisplayName(const std::string& name);
// `machine --desktop [:N]` into the run's options; throws UsageError.
void ApplyDesktopOption(CommandLine& line);

int CtlSubcommand(CommandLine& line);
int MachineSubcommand(CommandLine& line);
int DemoSubcommand(CommandLine& line);
int DesktopSubcommand(CommandLine& line);
int HelpSubcommand(CommandLine& line);
int VersionSubcommand(CommandLine& line);

}  // namespace tools
