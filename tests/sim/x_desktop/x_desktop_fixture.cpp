/*
 * Starts the X server and the painter connected to it, and pumps a desktop source until the screen
 * has settled. A skip in StartServer returns only from StartServer and leaves both pointers null,
 * so the test must check IsSkipped() and return itself.
 */
#include "tests/sim/x_desktop/x_desktop_fixture.h"

namespace usbdisp::testing {
namespace {

constexpr auto kQuietFor = std::chrono::milliseconds(200);
constexpr auto kPumpLimit = std::chrono::seconds(20);

}  // namespace

void XDesktopMachine::TearDown() {
  // The painter goes first, so its connection closes while the server still runs.
  painter_.reset();
  ClientMachine::TearDown();
  server_.reset();
}

void XDesktopMachine::StartServer(std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
  if (!sim::OnPath(sim::kXvfbProgram)) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs xvfb)";
  std::string error;
  server_ = sim::XvfbServer::Start(width, height, depth, &error);
  ASSERT_NE(server_, nullptr) << error;
  painter_ = std::make_unique<XPainter>(server_->Display());
  ASSERT_TRUE(painter_->Connected());
}

void XDesktopMachine::PumpUntilQuiet(sim::DesktopSource& source) {
  const auto deadline = std::chrono::steady_clock::now() + kPumpLimit;
  auto quietSince = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - quietSince < kQuietFor) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the X server never went quiet";
    const sim::XScreen::Wait outcome = source.Pump(std::chrono::milliseconds(20));
    ASSERT_NE(outcome, sim::XScreen::Wait::Gone);
    // Only a change restarts the 200 ms of quiet; the deadline stops a screen that never settles.
    if (outcome == sim::XScreen::Wait::Changed) quietSince = std::chrono::steady_clock::now();
  }
}

}  // namespace usbdisp::testing
