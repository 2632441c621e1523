// `usbdisp demo`: a display client on the embedded machine sets a mode,
// starts updates and draws an animated desktop, posting only what changed
// (with, if asked, a test clip playing in an overlay window and an image);
// the adapter's screen (and, if asked, the client's desktop) is written as
// PNG and a summary tells what crossed the bus and how fast.
#pragma once
#include <cstdint>
#include <string>

#include "tools/embedded_machine.h"
#include "tools/mode_lookup.h"

namespace tools {

struct DemoOptions {
  ModeChoice mode = ParseModeChoice("1024x768");  // as `set-mode` takes it
  std::uint32_t frames = 120;
  std::string out = "demo.png";  // '-': standard output
  std::uint32_t every = 0;   // also write out-NNNN.png every this many frames
  std::string clientOut;     // the client's desktop as drawn
  bool usb2 = false;         // report what a USB 2.0 bus would allow
  std::uint32_t rotate = 0;  // quarter turns
  std::uint32_t mirror = 1;  // 1 none, 2 left-right, 3 top-bottom (the secondary client)
  bool window = false;       // an 800x600 desktop centred on the mode (the secondary client)
  std::string video;         // empty: none; else the clip's format ("565", "24", "32", "yuv")
  std::string image;         // a PNG put on the screen at the end
  std::string at;            // where: "X,Y,W,H" on the desktop
  bool compare = false;      // run the frames plain too and print both encodings' figures
};

// Returns the process exit code; throws ToolError when a step fails.
int RunAnimatedDemo(const MachineConfig& config, const DemoOptions& options);

}  // namespace tools
