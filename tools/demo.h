// `usbdisp demo`: the embedded machine brought up, 1024x768 at 60 Hz set,
// colour bars painted, a screenshot written, and what crossed each pipe.
#pragma once
#include <string>

#include "tools/embedded_machine.h"

namespace tools {

// Returns the process exit code; throws ToolError when a step fails.
int RunDemo(const MachineConfig& config, const std::string& screenshotPath);

}  // namespace tools
