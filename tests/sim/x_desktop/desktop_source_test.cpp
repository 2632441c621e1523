// An X display's desktop carried to the emulated adapter by a display
// client: what an X client draws appears on the adapter pixel for pixel
// (the X screen read back with XGetImage against the adapter's frame and
// scan-out, through the driver's 32->24 and 16-bit paths), a rotation is
// followed, keys and pointer reach the X server, and the source outlives
// the server.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "public/ioctl_codes.h"
#include "sim/x_desktop/nearest_mode.h"
#include "sim/x_desktop/x_input.h"
#include "tests/sim/x_desktop/x_desktop_fixture.h"
#include "tests/support/frame_compare.h"
#include "tests/support/screen_model.h"

namespace usbdisp::testing {
namespace {

constexpr auto kFrameLimit = std::chrono::seconds(10);

using XDesktop = XDesktopMachine;

std::unique_ptr<sim::XScreen> OpenScreen(const std::string& display) {
  std::string error;
  std::unique_ptr<sim::XScreen> screen = sim::XScreen::Open(display, &error);
  EXPECT_NE(screen, nullptr) << error;
  return screen;
}

// Empty when the monitor's picture is the X screen's, pixel for pixel.
std::string ScanOutDifference(const emu::Image& shown, const std::vector<std::uint8_t>& root32) {
  if (shown.width != kScreenWidth || shown.height != kScreenHeight) return "the scan-out has another size";
  for (std::size_t i = 0; i < std::size_t{kScreenWidth} * kScreenHeight; ++i) {
    const std::uint8_t* x = &root32[i * 4];
    const std::uint8_t* s = &shown.rgb[i * 3];
    if (s[0] != x[2] || s[1] != x[1] || s[2] != x[0]) {
      return "pixel " + std::to_string(i % kScreenWidth) + "," + std::to_string(i / kScreenWidth) + " differs";
    }
  }
  return {};
}

// Retried until the frame matches the model or the limit passes.
template <typename Difference>
std::string Eventually(Difference difference) {
  const auto deadline = std::chrono::steady_clock::now() + kFrameLimit;
  std::string found = difference();
  while (!found.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    found = difference();
  }
  return found;
}

// Empty once the adapter's frame is the model's picture of the desktop
// for these settings; else what differs when the limit passes.
std::string FrameAgainstModel(const emu::Adapter& adapter, const ScreenSettings& settings,
                              const DesktopPixels& desktop) {
  FramePicture expected = BlackFrame(settings);
  if (!PaintDesktop(expected, settings, desktop)) return "the desktop is smaller than the settings say";
  const std::size_t bytes = std::size_t{settings.modeWidth} * settings.modeHeight * 3;
  return Eventually([&] {
    return CompareFrames(expected, {settings.modeWidth, settings.modeHeight, adapter.FrameMemory(0, bytes)});
  });
}

TEST_F(XDesktop, AWindowAnXClientDrawsAppearsOnTheAdapterPixelForPixel) {
  StartServer();
  if (IsSkipped()) return;
  auto screen = OpenScreen(server_->Display());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->BitsPerPixel(), 32u);
  sim::KernelDisplayClient& client = Client(sim::ClientRole::Primary);
  sim::DesktopSource source(*screen, client);
  std::string error;
  ASSERT_TRUE(source.Start(&error)) << error;
  EXPECT_EQ(source.ModeNumber(), ModeNumberOf(1024, 768, 32));
  PumpUntilQuiet(source);
  const std::uint64_t before = source.RectanglesPosted();

  painter_->DrawTestWindow(120, 90);
  PumpUntilQuiet(source);
  EXPECT_GT(source.RectanglesPosted(), before) << "the window came through no damage";
  const std::vector<std::uint8_t> root = painter_->RootPixels();
  ASSERT_EQ(root.size(), std::size_t{kScreenWidth} * kScreenHeight * 4);
  // The first band of the window is pure red: the test's picture is on the X screen.
  const std::uint8_t* red = &root[(std::size_t{100} * kScreenWidth + 300) * 4];
  EXPECT_EQ(std::vector<std::uint8_t>(red, red + 3), (std::vector<std::uint8_t>{0, 0, 0xFF}));

  EXPECT_EQ(WaitForVisibleFrame(adapter_, kScreenWidth, kScreenHeight, root.data(), kFrameLimit), "");
  EXPECT_EQ(ScanOutDifference(adapter_.ScanOut(), root), "");
}

TEST_F(XDesktop, ASixteenBitScreenTakesTheSixteenBitModeAndPath) {
  StartServer(kScreenWidth, kScreenHeight, 16);
  if (IsSkipped()) return;
  auto screen = OpenScreen(server_->Display());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->BitsPerPixel(), 16u);
  sim::KernelDisplayClient& client = Client(sim::ClientRole::Primary);
  sim::DesktopSource source(*screen, client);
  std::string error;
  ASSERT_TRUE(source.Start(&error)) << error;
  EXPECT_EQ(source.ModeNumber(), ModeNumberOf(1024, 768, 16));
  painter_->DrawTestWindow(300, 200);
  PumpUntilQuiet(source);

  std::vector<std::uint8_t> root(std::size_t{kScreenWidth} * kScreenHeight * 2);
  ASSERT_TRUE(screen->Read({0, 0, kScreenWidth, kScreenHeight}, root.data(), kScreenWidth * 2));
  ScreenSettings settings;
  settings.modeWidth = settings.visibleWidth = kScreenWidth;
  settings.modeHeight = settings.visibleHeight = kScreenHeight;
  EXPECT_EQ(FrameAgainstModel(adapter_, settings, {root.data(), root.size(), 16}), "");
}

// A quarter turn asks for a desktop as wide as the mode is high: the client
// sets its mode again and the source shows the part of the X screen it holds.
TEST_F(XDesktop, ARotationIsFollowedWithTheTurnedDesktop) {
  StartServer();
  if (IsSkipped()) return;
  auto screen = OpenScreen(server_->Display());
  ASSERT_NE(screen, nullptr);
  sim::KernelDisplayClient& client = Client(sim::ClientRole::Primary);
  sim::DesktopSource source(*screen, client);
  std::string error;
  ASSERT_TRUE(source.Start(&error)) << error;
  painter_->DrawTestWindow(500, 300);
  PumpUntilQuiet(source);
  ASSERT_EQ(SetValue(kIoctlSetRotation, 1).status, plat::kStatusSuccess);
  PumpUntilQuiet(source);
  ASSERT_EQ(client.Width(), kScreenHeight);
  ASSERT_EQ(client.Height(), kScreenWidth);

  // The turned desktop: the X screen's left 768 columns on top, black below.
  const std::vector<std::uint8_t> root = painter_->RootPixels();
  std::vector<std::uint8_t> desktop(std::size_t{kScreenHeight} * kScreenWidth * 4, 0);
  for (std::uint32_t y = 0; y < kScreenHeight; ++y) {
    std::memcpy(&desktop[std::size_t{y} * kScreenHeight * 4], &root[std::size_t{y} * kScreenWidth * 4],
                std::size_t{kScreenHeight} * 4);
  }
  ScreenSettings settings;
  settings.modeWidth = kScreenWidth;
  settings.modeHeight = kScreenHeight;
  settings.visibleWidth = kScreenHeight;
  settings.visibleHeight = kScreenWidth;
  settings.rotation = 1;
  EXPECT_EQ(FrameAgainstModel(adapter_, settings, {desktop.data(), desktop.size(), 32}), "");
}

TEST_F(XDesktop, TheSourceOutlivesTheXServerAndTheMachineStaysUp) {
  StartServer();
  if (IsSkipped()) return;
  auto screen = OpenScreen(server_->Display());
  ASSERT_NE(screen, nullptr);
  auto input = [&] {
    std::string error;
    auto opened = sim::XInput::Open(server_->Display(), &error);
    EXPECT_NE(opened, nullptr) << error;
    return opened;
  }();
  ASSERT_NE(input, nullptr);
  sim::KernelDisplayClient& client = Client(sim::ClientRole::Primary);
  sim::DesktopSource source(*screen, client);
  std::string error;
  ASSERT_TRUE(source.Start(&error)) << error;
  PumpUntilQuiet(source);
  painter_.reset();

  server_->Kill();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  sim::XScreen::Wait outcome = sim::XScreen::Wait::Quiet;
  while (outcome != sim::XScreen::Wait::Gone && std::chrono::steady_clock::now() < deadline) {
    outcome = source.Pump(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(outcome, sim::XScreen::Wait::Gone);
  EXPECT_TRUE(screen->Gone());
  std::vector<std::uint8_t> pixels(64 * 4);
  EXPECT_FALSE(screen->Read({0, 0, 8, 8}, pixels.data(), 32));
  input->Key('a', true);  // dropped, not fatal
  input->Pointer(5, 5, 1);
  EXPECT_TRUE(input->Gone());

  // The driver and the client carry on.
  EXPECT_EQ(SetValue(kIoctlSetRotation, 0).status, plat::kStatusSuccess);
  client.FillAndPost({0, 0, 64, 64}, sim::Colour{0x10, 0x20, 0x30});
  EXPECT_EQ(Eventually([&] {
              const std::vector<std::uint8_t> pixel = adapter_.FrameMemory((63 * kScreenWidth + 63) * 3, 3);
              return pixel == std::vector<std::uint8_t>{0x10, 0x20, 0x30} ? "" : "the fill did not arrive";
            }),
            "");
  EXPECT_TRUE(client.StopUpdates());
}

TEST_F(XDesktop, KeysAndPointerReachTheXServer) {
  StartServer();
  if (IsSkipped()) return;
  std::string error;
  auto input = sim::XInput::Open(server_->Display(), &error);
  ASSERT_NE(input, nullptr) << error;
  input->Key('q', true);
  EXPECT_TRUE(painter_->KeyDown('q'));
  input->Key('q', false);
  EXPECT_FALSE(painter_->KeyDown('q'));
  input->Pointer(321, 123, 1);
  EXPECT_EQ(painter_->Pointer(), std::tuple(321, 123, true));
  input->Pointer(400, 10, 0);
  EXPECT_EQ(painter_->Pointer(), std::tuple(400, 10, false));
}

struct NearestCase {
  const char* name;
  std::uint32_t width, height, bits;
  std::optional<std::uint32_t> expected;
};

TEST(NearestMode, TheScreensOwnSizeElseTheSmallestHoldingItElseTheLargest) {
  const NearestCase kCases[] = {
      {"own size", 1024, 768, 32, 22},
      {"own size, 16 bits", 1280, 1024, 16, 26},
      {"between sizes", 1000, 700, 32, 22},
      {"taller than 1024x768", 1024, 800, 32, 43},  // 1152x864
      {"larger than any mode", 2560, 1440, 32, 91},  // 1920x1200
      {"no such depth", 1024, 768, 12, std::nullopt},
  };
  for (const NearestCase& c : kCases) {
    EXPECT_EQ(sim::NearestModeNumber(c.width, c.height, c.bits), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace usbdisp::testing
