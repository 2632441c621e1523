// `usbdisp demo --connect [PATH]`: the demo's animated desktop drawn through
// the display client of a running `usbdisp machine`, the one whose table is
// active, in that client's mode and with the machine's settings (rotation,
// mirror, active client), so that the live view shows it moving while
// other `ctl --connect` commands act on it. The demo follows what they do:
// a client without a mode gets one, a turned or reset desktop is drawn
// again whole, and while the adapter sleeps or is unplugged it waits.
// Ctrl-C (SIGINT) or SIGTERM ends the drawing; the machine stays up.
#pragma once
#include <cstdint>
#include <string>

#include "tools/mode_lookup.h"

namespace tools {

struct ConnectedDemoOptions {
  std::string socketPath;          // empty: the default
  ModeChoice mode = ParseModeChoice("1024x768");  // set when the client has none
  std::uint32_t frames = 0;        // 0: until interrupted
  std::uint32_t framesPerSecond = 30;
  std::string out;                 // the machine's screen at the end, if given
};

// Returns the process exit code; throws FileError when the machine cannot
// be reached or the screenshot not written.
int RunConnectedDemo(const ConnectedDemoOptions& options);

}  // namespace tools
