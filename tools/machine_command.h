// `usbdisp machine`: the machine that keeps running, its control socket,
// its live view and its status line, until it is told to quit.
#pragma once
#include <optional>
#include <string>

#include "tools/embedded_machine.h"
#include "tools/vnc_view.h"

namespace tools {

struct MachineRunOptions {
  std::string socketPath;           // empty: the default path
  std::optional<VncOptions> vnc;    // no live view without it
  // An X display carried to the adapter ("" for an Xvfb of our own).
  std::optional<std::string> desktop;
};

// Returns once the machine has been removed and the driver unloaded.
// Throws FileError for a socket that cannot be made, ToolError when the
// machine or the view cannot start.
void RunMachine(const MachineConfig& config, const MachineRunOptions& options);

}  // namespace tools
