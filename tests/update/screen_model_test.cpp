// The screen model against the driver on the emulated adapter for the
// plain settings of every depth and turn: the whole visible frame, pixel for
// pixel, once the worker has sent the whole desktop by itself.
#include <gtest/gtest.h>

#include "public/display_modes.h"
#include "public/ioctl_codes.h"
#include "tests/support/screen_rig.h"

namespace usbdisp::testing {
namespace {

struct PlainCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t bitsPerPixel;
  std::uint32_t rotation;
  std::uint32_t frameWidth;  // pixels per adapter frame line
  std::uint32_t mirrorMode = 1;  // other than 1: the secondary client draws, mirrored
};
void PrintTo(const PlainCase& c, std::ostream* out) { *out << c.name; }

const PlainCase kPlainCases[] = {
    {"Bits32", 1024, 768, 32, 0, 1024},
    {"Bits16", 800, 600, 16, 0, 800},
    {"Bits24", 640, 480, 24, 0, 640},
    {"Bits8", 1024, 768, 8, 0, 1024},
    {"Wide1366", 1366, 768, 32, 0, 1366},
    {"Lines1408", 1400, 1050, 16, 0, 1408},
    {"QuarterTurn", 800, 600, 32, 1, 800},
    {"HalfTurn", 1024, 768, 16, 2, 1024},
    {"ThreeQuarters1366", 1366, 768, 32, 3, 1366},
    {"Mirrored", 1024, 768, 32, 0, 1024, 2},
    {"Mirrored1366", 1366, 768, 16, 0, 1366, 2},
    {"Flipped1408", 1400, 1050, 16, 0, 1408, 3},
};

class ScreenModelPlain : public ::testing::TestWithParam<PlainCase> {};

TEST_P(ScreenModelPlain, TheIdleWorkerLeavesTheModelsFrame) {
  const PlainCase& c = GetParam();
  ScreenRig rig;
  const bool secondary = c.mirrorMode != 1;
  ASSERT_EQ(rig.SetValue(kIoctlSetRotation, c.rotation), plat::kStatusSuccess);
  ASSERT_EQ(rig.SetValue(kIoctlSetActiveClient, secondary ? 1 : 0), plat::kStatusSuccess);
  ASSERT_EQ(rig.SetValue(kIoctlSetMirrorMode, c.mirrorMode), plat::kStatusSuccess);
  sim::KernelDisplayClient& client = rig.Client(secondary);
  ASSERT_TRUE(client.SetMode(PublishedModeNumber(c.width, c.height, c.bitsPerPixel)));
  ScreenRig::DrawPattern(client, 7);
  ASSERT_TRUE(client.StartUpdates());

  const bool turned = c.rotation % 2 == 1;
  ScreenSettings settings;
  settings.modeWidth = c.frameWidth;
  settings.modeHeight = c.height;
  settings.visibleWidth = turned ? c.height : c.width;
  settings.visibleHeight = turned ? c.width : c.height;
  settings.rotation = c.rotation;
  settings.activeClient = secondary ? 1 : 0;
  settings.mirrorMode = c.mirrorMode;
  FramePicture expected = BlackFrame(settings);
  ASSERT_TRUE(PaintDesktop(expected, settings, DesktopOf(client)));
  EXPECT_EQ(rig.CompareWhenIdle(expected), "");
}

INSTANTIATE_TEST_SUITE_P(Table, ScreenModelPlain, ::testing::ValuesIn(kPlainCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace usbdisp::testing
