// `usbdisp machine`: a machine that keeps running, with its control socket
// and, if asked, its VNC and browser views.
#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "tools/file_access.h"
#include "tools/machine_command.h"
#include "tools/subcommands.h"
#include "tools/tool_error.h"
#include "tools/vnc_view.h"

namespace tools {
namespace {

constexpr char kVncPasswordVariable[] = "USBDISP_VNC_PASSWORD";
constexpr std::size_t kMaxPasswordFileBytes = 1024;
constexpr char kNoVncFolder[] = "/usr/share/novnc";

// The viewers' password: the file's first line, else the environment's, else none.
std::string VncPassword(const std::string& file) {
  // The environment's value is taken whole: the trimming and the check for an empty password below
  // apply to a file only.
  if (file.empty()) {
    const char* variable = std::getenv(kVncPasswordVariable);
    return variable != nullptr ? variable : "";
  }
  std::vector<std::uint8_t> bytes;
  try {
    bytes = ReadFileBytes(file, kMaxPasswordFileBytes);
  } catch (const FileError& error) {
    // Turned into a UsageError so that ReadVncWords passes it on as it is.
    throw UsageError(fmt::format("--vnc-password-file: {}", error.what()));
  }
  std::string password(bytes.begin(), bytes.end());
  // Without a newline find() returns npos, and min() then keeps the whole text. "ab\r\ncd" is cut
  // to "ab\r" here and to "ab" by the next step.
  password.resize(std::min(password.find('\n'), password.size()));
  if (!password.empty() && password.back() == '\r') password.pop_back();
  // A file whose first line is empty is an error, never a quiet fall back to the environment or to
  // no password.
  if (password.empty()) throw UsageError(fmt::format("--vnc-password-file: '{}' has no password", file));
  return password;
}

// The screen goes beyond this machine only with a password and when asked for.
void CheckVncReach(const VncOptions& vnc, bool remote) {
  // A loopback host needs neither a password nor --vnc-remote; any other host needs both.
  if (IsLoopback(vnc.address.host)) return;
  if (vnc.password.empty() || !remote) {
    throw UsageError(fmt::format(
        "--vnc: '{}' is not a loopback address: viewers from other machines need a password (--vnc-password-file or ${}) "
        "and --vnc-remote",
        vnc.address.host, kVncPasswordVariable));
  }
}

std::optional<VncOptions> ReadVncWords(const VncWords& words) {
  const bool vnc = !words.address.empty();
  // These checks run before the early return below, so a dependent option given without --vnc is
  // reported instead of ignored.
  RequireWith(words.web, vnc, "--web", "--vnc DISPLAY", "usbdisp machine --vnc 1 --web");
  RequireWith(!words.passwordFile.empty(), vnc, "--vnc-password-file", "--vnc DISPLAY",
              "usbdisp machine --vnc 1 --vnc-password-file pw.txt");
  RequireWith(words.remote, vnc, "--vnc-remote", "--vnc HOST:DISPLAY",
              "usbdisp machine --vnc 0.0.0.0:1 --vnc-remote --vnc-password-file pw.txt");
  if (!vnc) return std::nullopt;
  VncOptions options;
  try {
    options = VncOptions{ParseVncAddress(words.address), words.web, kNoVncFolder, VncPassword(words.passwordFile)};
  } catch (const UsageError&) {
    // UsageError derives from ToolError, so this clause has to come first; otherwise a password
    // file's message would also get the "--vnc: " prefix.
    throw;
  } catch (const ToolError& error) {
    throw UsageError(fmt::format("--vnc: {}", error.what()));
  }
  CheckVncReach(options, words.remote);
  return options;
}

}  // namespace

int MachineSubcommand(CommandLine& line) {
  return RunReportingErrors("machine", [&] {
    // Has to run before ApplyDesktopOption: it sets primaryClient from the words, and the desktop
    // option then turns it off. In the other order the primary client would come back on.
    ApplyMachineWords(line, true);
    line.machineOptions.vnc = ReadVncWords(line.vnc);
    ApplyDesktopOption(line);
    RunMachine(line.config, line.machineOptions);
    return 0;
  });
}

}  // namespace tools
