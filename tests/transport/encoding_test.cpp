// Pure encodings of the command protocol: scale factors, format codes, the
// pixel-rectangle header and USBD status names.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/usb.h"
#include "transport/bulk_transfer.h"
#include "transport/command_protocol.h"
#include "transport/pixel_rectangle.h"

namespace usbdisp {
namespace {

struct ScaleCase {
  const char* name;
  float ratio;
  std::uint16_t expected;
};

TEST(EncodeScale, IsTheTruncatedTwoFourteenFixedPointForm) {
  // 0.75 * 16384 is 0x3000 exactly. One third gives 5461.33, cut to 0x1555, and 0.99999 gives
  // 16383.8, cut to 0x3FFF where rounding would give 0x4000. Sixteen bits only hold ratios below
  // 4: 5.5 gives 0x16000 and keeps 0x6000. A negative ratio is expected to give 0, not the wrapped
  // 0xC000.
  const ScaleCase cases[] = {
      {"one", 1.0f, 0x4000},          {"three quarters", 0.75f, 0x3000}, {"two and a half", 2.5f, 0xA000},
      {"one third", 1.0f / 3.0f, 0x1555}, {"just below one", 0.99999f, 0x3FFF}, {"half", 0.5f, 0x2000},
      {"seven quarters", 1.75f, 0x7000}, {"zero", 0.0f, 0x0000},          {"four wraps", 4.0f, 0x0000},
      {"five wraps", 5.5f, 0x6000},    {"negative", -1.0f, 0x0000},
  };
  for (const ScaleCase& c : cases) {
    EXPECT_EQ(EncodeScale(c.ratio), c.expected) << c.name;
  }
}

TEST(EncodeScale, EqualsFloorOfRatioTimes16384ForSizeRatios) {
  for (std::uint32_t source = 1; source <= 64; ++source) {
    for (std::uint32_t destination = 16; destination <= 80; destination += 7) {
      const float ratio = static_cast<float>(source) / static_cast<float>(destination);
      // From 4 upwards the code wraps and no longer equals the plain floor. Of the pairs tried
      // here only 64/16 gets there.
      if (ratio >= 4.0f) continue;
      // Multiplying by a power of two in double is exact, so the only rounding left is that of the
      // single-precision division.
      const auto floor = static_cast<std::uint32_t>(static_cast<double>(ratio) * 16384.0);
      EXPECT_EQ(EncodeScale(ratio), floor) << source << "/" << destination;
    }
  }
}

TEST(PixelFormatCode, FollowsTheFormatTable) {
  // Slot 0 keeps the index equal to the format number. The loop starts at 1; 0 is checked below
  // together with a number past the table.
  const std::array<std::uint8_t, 8> expected = {0x00, 0x08, 0x0E, 0x04, 0x8A, 0x00, 0x00, 0x96};
  for (std::uint32_t format = 1; format < expected.size(); ++format) {
    EXPECT_EQ(PixelFormatCode(format), expected[format]) << format;
  }
  EXPECT_EQ(PixelFormatCode(0), 0x00);
  EXPECT_EQ(PixelFormatCode(99), 0x00);
}

TEST(PixelRectangleHeader, ThirtyTwoByOneAtOrigin) {
  std::uint8_t header[kPixelRectangleHeaderSize] = {};
  BuildPixelRectangleHeader(header, {0, 32, 1, 32, 1, 0x4000, 0x4000, PixelFormatCode(6), 96});
  // The byte order is mixed: widths and heights go high byte first (32 as 00 20), the closing
  // length 96, 32 pixels of 3 bytes, goes low byte first (60 00 00).
  const std::vector<std::uint8_t> expected = {0x11, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x01, 0x00, 0x20, 0x00,
                                              0x01, 0x00, 0x00, 0x40, 0x00, 0x40, 0x00, 0x60, 0x00, 0x00};
  EXPECT_EQ(std::vector<std::uint8_t>(header, header + sizeof header), expected);
}

TEST(PixelRectangleHeader, AddressIsLittleEndianInThreeBytes) {
  std::uint8_t header[kPixelRectangleHeaderSize] = {};
  // With rows of 3072 bytes this is pixel 10 of row 2: 6144 + 30 = 6174 = 0x181E.
  BuildPixelRectangleHeader(header, {3072 * 2 + 3 * 10, 1, 1, 1, 1, 0x4000, 0x4000, 0x00, 3});
  EXPECT_EQ(header[1], 0x1E);
  EXPECT_EQ(header[2], 0x18);
  EXPECT_EQ(header[3], 0x00);
}

TEST(UsbdStatusName, NamesByValueWithTheTopBitsCleared) {
  struct Case {
    plat::UsbdStatus status;
    const char* text;  // null: unknown
  };
  const Case cases[] = {
      {plat::kUsbdStatusStallPid, "USBD_STATUS_STALL_PID"},
      {0x00000004, "USBD_STATUS_STALL_PID"},
      {plat::kUsbdStatusSuccess, "USBD_STATUS_SUCCESS"},
      {plat::kUsbdStatusCanceled, "USBD_STATUS_CANCELED"},
      {plat::kUsbdStatusInvalidPipeHandle, "USBD_STATUS_INVALID_PIPE_HANDLE"},
      {static_cast<plat::UsbdStatus>(0xC0000030), "USBD_STATUS_ENDPOINT_HALTED"},
      {plat::kUsbdStatusPending, "USBD_STATUS_PENDING"},
      {plat::kUsbdStatusDeviceGone, "USBD_STATUS_DEVICE_GONE"},
      {0xE, nullptr},
      {static_cast<plat::UsbdStatus>(0xC000000E), nullptr},
  };
  for (const Case& c : cases) {
    // EXPECT_STREQ takes null pointers: two nulls are equal, and a null against a name fails, so
    // the unknown rows need no branch of their own.
    EXPECT_STREQ(plat::UsbdStatusName(c.status), c.text) << std::hex << c.status;
  }
}

}  // namespace
}  // namespace usbdisp
