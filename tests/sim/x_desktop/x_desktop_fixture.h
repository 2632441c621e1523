// The started driver with a display client, beside an Xvfb server that the
// test starts on a free display (no TCP) and that ends with the test. The
// test is skipped, saying why, only when Xvfb is not installed.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/x_desktop/desktop_source.h"
#include "sim/x_desktop/xvfb_server.h"
#include "tests/client/client_machine.h"
#include "tests/sim/x_desktop/x_painter.h"

namespace usbdisp::testing {

constexpr std::uint32_t kScreenWidth = 1024;
constexpr std::uint32_t kScreenHeight = 768;

class XDesktopMachine : public ClientMachine {
 protected:
  void TearDown() override;

  // Starts the X server (skips the test when Xvfb is missing).
  void StartServer(std::uint32_t width = kScreenWidth, std::uint32_t height = kScreenHeight,
                   std::uint32_t depth = 24);
  // Pumps the source until the X server has reported nothing for a while.
  void PumpUntilQuiet(sim::DesktopSource& source);

  std::unique_ptr<sim::XvfbServer> server_;
  std::unique_ptr<XPainter> painter_;  // the test's own X client
};

}  // namespace usbdisp::testing
