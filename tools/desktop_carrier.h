// `usbdisp machine --desktop [:N]`: an X display's desktop on the machine's
// adapter. Without a display named, an Xvfb of the default mode's size is
// started with a terminal in it. A primary display client of its own
// carries the screen (sim::DesktopSource) from a thread of its own; after a
// surprise removal and a plug it connects to the new device and carries on,
// and when the X server goes away it says so and the machine stays up.
// Viewers' keys and pointer go to the X server through XTEST, the pointer
// turned back through the rotation the desktop is shown with.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "sim/x_desktop/child_process.h"
#include "sim/x_desktop/desktop_source.h"
#include "sim/x_desktop/x_input.h"
#include "sim/x_desktop/x_screen.h"
#include "sim/x_desktop/xvfb_server.h"
#include "tools/embedded_machine.h"
#include "tools/vnc_view.h"

namespace tools {

class DesktopCarrier {
 public:
  // `display` empty: an Xvfb of our own. Throws ToolError when the display
  // cannot be used or the server cannot be started.
  DesktopCarrier(EmbeddedMachine& machine, const std::string& display);
  // Stops carrying. The driver holds the client's record until the device
  // goes, so a device that still has it is removed first.
  ~DesktopCarrier();
  DesktopCarrier(const DesktopCarrier&) = delete;
  DesktopCarrier& operator=(const DesktopCarrier&) = delete;

  const std::string& Display() const { return display_; }
  bool StartedServer() const { return server_ != nullptr; }
  std::uint32_t Width() const { return width_; }
  std::uint32_t Height() const { return height_; }
  // For the live view's viewers.
  VncInput Input();

 private:
  void Run();
  void RunUntilStopped();
  bool Connect();  // a new client on the machine's device; false to try later
  void Point(int x, int y, int buttons);

  EmbeddedMachine& machine_;
  std::unique_ptr<sim::XvfbServer> server_;
  std::unique_ptr<sim::ChildProcess> terminal_;
  std::string display_;
  std::unique_ptr<sim::XScreen> screen_;  // used and closed on the carrier's thread
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::unique_ptr<sim::XInput> input_;
  std::unique_ptr<sim::KernelDisplayClient> client_;
  std::unique_ptr<sim::DesktopSource> source_;
  std::string lastError_;  // said once, not at every retry
  // The desktop's shape as shown, for turning viewers' pointer positions back.
  std::atomic<std::uint32_t> rotation_{0};
  std::atomic<std::uint32_t> desktopWidth_{0};
  std::atomic<std::uint32_t> desktopHeight_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The size of the screen the machine's own Xvfb gets: the tool's default mode.
inline constexpr std::uint32_t kDesktopWidth = 1024;
inline constexpr std::uint32_t kDesktopHeight = 768;

}  // namespace tools
