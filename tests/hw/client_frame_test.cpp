// The client's frame buffer as a mode set leaves it: rotation, the second
// client's scaling record and source window.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "hw/client_frame.h"
#include "hw/mode_catalogue.h"
#include "platform/sync.h"

namespace usbdisp {
namespace {

// Runs DeriveClientFrame over a table. For one row after another it builds a device record, fills
// in the mode with LookupMode, lays the row's rotation, scaling record and source window over it,
// and compares the size, pitch and centring offsets that come out. The mode has to be looked up
// first, because the derivation starts from its size and depth. This value is planted in the
// centring offsets beforehand, so a row that expects it back proves that they were not written.
constexpr std::uint32_t kUntouched = 0xDEAD;

struct Case {
  const char* name;
  std::uint32_t modeNumber;
  std::uint32_t rotation;
  std::uint32_t activeClient;
  std::uint32_t scalingEnabled;
  std::uint32_t scalingWidth;
  std::uint32_t scalingHeight;
  bool windowActive;
  std::uint32_t sourceWidth;
  std::uint32_t sourceHeight;
  // Expected
  std::uint32_t visibleWidth;
  std::uint32_t visibleHeight;
  // Bytes per client line, from the visible width after any swap or override: 768 pixels at 2
  // bytes give 1536 for the quarter turn.
  std::int32_t framePitch;
  // Half the room beside the source window, rounded down: (1024 - 800) / 2 = 112, (1024 - 1023) /
  // 2 = 0. An oversized source must be cut to the mode before its line length is multiplied out:
  // 0x40000100 pixels at 4 bytes wrap to 1024 in 32 bits, while the row expects 1024 * 4 = 4096.
  std::uint32_t centerX;
  std::uint32_t centerY;
};

// Mode 20 is 1024x768 at 24 bits, 22 and 18 the same at 32 and 16 bits, 71
// 1400x1050 at 32.
const Case kCases[] = {
    {"plain mode", 20, 0, 0, 0, 0, 0, false, 0, 0, 1024, 768, 3072, kUntouched, kUntouched},
    {"quarter turn swaps", 18, 1, 0, 0, 0, 0, false, 0, 0, 768, 1024, 1536, kUntouched, kUntouched},
    {"three quarters swaps", 18, 3, 0, 0, 0, 0, false, 0, 0, 768, 1024, 1536, kUntouched, kUntouched},
    {"half turn keeps", 18, 2, 0, 0, 0, 0, false, 0, 0, 1024, 768, 2048, kUntouched, kUntouched},
    {"1400 wide frame, 1400 wide client", 71, 0, 0, 0, 0, 0, false, 0, 0, 1400, 1050, 5600, kUntouched, kUntouched},
    {"primary client ignores scaling and window", 20, 0, 0, 1, 640, 480, true, 800, 600, 1024, 768, 3072,
     kUntouched, kUntouched},
    {"secondary with scaling", 20, 0, 1, 1, 640, 480, false, 0, 0, 640, 480, 1920, kUntouched, kUntouched},
    {"secondary, scaling record but not enabled", 20, 0, 1, 0, 640, 480, false, 0, 0, 1024, 768, 3072,
     kUntouched, kUntouched},
    {"secondary with a smaller source window", 20, 0, 1, 0, 0, 0, true, 800, 600, 800, 600, 2400, 112, 84},
    // A source larger than the mode is taken only as far as the mode reaches.
    {"secondary with a larger source window", 20, 0, 1, 0, 0, 0, true, 1280, 1024, 1024, 768, 3072, 0, 0},
    {"source whose 32-bit line length wraps", 22, 0, 1, 0, 0, 0, true, 0x40000100, 600, 1024, 600, 4096, 0, 84},
    {"source window overrides scaling", 20, 0, 1, 1, 640, 480, true, 800, 600, 800, 600, 2400, 112, 84},
    {"scaling overrides rotation", 18, 1, 1, 1, 640, 480, false, 0, 0, 640, 480, 1280, kUntouched, kUntouched},
    {"odd room rounds down", 20, 0, 1, 0, 0, 0, true, 1023, 767, 1023, 767, 3069, 0, 0},
};

TEST(DeriveClientFrame, Cases) {
  for (const Case& c : kCases) {
    auto extension = std::make_unique<DeviceExtension>();
    // The record comes straight from make_unique, with no driver start behind it, so the test sets
    // up its lock itself.
    plat::InitializeSpinLock(&extension->UpdateQueueLock);
    ASSERT_TRUE(LookupMode(extension.get(), c.modeNumber)) << c.name;
    extension->Rotation = c.rotation;
    extension->ActiveClient = c.activeClient;
    extension->ScalingRecord[kScalingWidthWord] = c.scalingWidth;
    extension->ScalingRecord[kScalingHeightWord] = c.scalingHeight;
    extension->ScalingRecord[kScalingEnabledWord] = c.scalingEnabled;
    extension->SourceWindowActive = c.windowActive;
    extension->SourceWidth = c.sourceWidth;
    extension->SourceHeight = c.sourceHeight;
    extension->CenterOffsetX = kUntouched;
    extension->CenterOffsetY = kUntouched;

    DeriveClientFrame(extension.get());

    EXPECT_EQ(extension->VisibleWidth, c.visibleWidth) << c.name;
    EXPECT_EQ(extension->VisibleHeight, c.visibleHeight) << c.name;
    EXPECT_EQ(extension->FramePitch, c.framePitch) << c.name;
    EXPECT_EQ(extension->SourceBitsPerPixel, extension->BitsPerPixel) << c.name;
    EXPECT_EQ(extension->CenterOffsetX, c.centerX) << c.name;
    EXPECT_EQ(extension->CenterOffsetY, c.centerY) << c.name;
    // The frame in adapter memory is not the client's business.
    ModeGeometry geometry{};
    // The geometry is read afresh by mode number, so a rotation or window that leaked into the
    // frame's own size would show.
    ASSERT_TRUE(FindModeGeometry(c.modeNumber, &geometry));
    EXPECT_EQ(extension->ModeWidth, geometry.ModeWidth) << c.name;
    EXPECT_EQ(extension->ModeHeight, geometry.ModeHeight) << c.name;
  }
}

}  // namespace
}  // namespace usbdisp
