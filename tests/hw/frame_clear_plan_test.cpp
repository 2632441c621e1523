// The black rectangle that ClearFrameMemory sends for each kind of mode.
#include <gtest/gtest.h>

#include <cstdint>

#include "hw/frame_clear.h"
#include "hw/mode_catalogue.h"

namespace usbdisp {
namespace {

// PlanClearRectangle is checked as a plain calculation, without a device. It shrinks the black
// source image, which shortens the transfer, and gives the scales that stretch it back over the
// frame. Width and height are treated separately: a size divisible by 4 is quartered, one that is
// only even is halved, and an odd one stays whole. 8-bit modes are sent at full size in their own
// format, while the deeper modes use 16-bit pixels.
struct Case {
  const char* name;
  std::uint32_t modeWidth;
  std::uint32_t modeHeight;
  std::uint32_t bitsPerPixel;
  std::uint32_t sourceWidth;
  std::uint32_t sourceHeight;
  std::uint32_t pixelFormat;
  // Source width times height, times 2 in the 16-bit format: 1366x768 gives 683 * 192 * 2 =
  // 262272.
  std::uint32_t byteCount;
  // Source size over frame size, with 0x4000 as one: 683 / 1366 is a half, 0x2000, and 192 / 768
  // is a quarter, 0x1000.
  std::uint16_t horizontalScale;
  std::uint16_t verticalScale;
};

const Case kCases[] = {
    {"8-bit 1024x768: whole frame unscaled", 1024, 768, 8, 1024, 768, kPixelFormat8Bit, 786432, 0x4000, 0x4000},
    {"8-bit 1400x1050 frame", 1408, 1050, 8, 1408, 1050, kPixelFormat8Bit, 1478400, 0x4000, 0x4000},
    {"32-bit 1366x768: 1366 only even", 1366, 768, 32, 683, 192, kPixelFormat16Bit, 262272, 0x2000, 0x1000},
    {"24-bit 1024x768: quarter each way", 1024, 768, 24, 256, 192, kPixelFormat16Bit, 98304, 0x1000, 0x1000},
    {"16-bit 1400x1050: 1050 only even", 1408, 1050, 16, 352, 525, kPixelFormat16Bit, 369600, 0x1000, 0x2000},
    {"32-bit odd sizes stay whole", 801, 601, 32, 801, 601, kPixelFormat16Bit, 962802, 0x4000, 0x4000},
};

TEST(PlanClearRectangle, Cases) {
  for (const Case& c : kCases) {
    const ClearRectangle plan = PlanClearRectangle(c.modeWidth, c.modeHeight, c.bitsPerPixel);
    EXPECT_EQ(plan.SourceWidth, c.sourceWidth) << c.name;
    EXPECT_EQ(plan.SourceHeight, c.sourceHeight) << c.name;
    EXPECT_EQ(plan.PixelFormat, c.pixelFormat) << c.name;
    EXPECT_EQ(plan.ByteCount, c.byteCount) << c.name;
    EXPECT_EQ(plan.HorizontalScale, c.horizontalScale) << c.name;
    EXPECT_EQ(plan.VerticalScale, c.verticalScale) << c.name;
  }
}

}  // namespace
}  // namespace usbdisp
