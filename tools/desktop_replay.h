// `usbdisp demo --replay FILE`: a recorded desktop workload played through
// a display client on the embedded machine at its recorded pace; the
// adapter's screen is written as PNG and checked against the recording's
// final frame, and a summary tells what crossed the bus.
#pragma once
#include <string>

#include "tools/embedded_machine.h"

namespace tools {

struct ReplayOptions {
  std::string recording;
  std::string out = "demo.png";
  bool usb2 = false;
  bool asFastAsItGoes = false;  // not at the recorded times
};

// 0 when the adapter ends up showing the final frame, 1 when it does not.
// Throws FileError for a recording that cannot be read or is not one,
// ToolError when a step fails.
int RunReplayDemo(const MachineConfig& config, const ReplayOptions& options);

}  // namespace tools
