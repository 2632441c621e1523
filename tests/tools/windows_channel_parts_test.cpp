// The portable parts of the Windows tool's channel: the interface class it
// looks for, the mode it tracks from the requests it carries, and the screen
// device's answers under Wine.
#include <gtest/gtest.h>

#include "driver/add_device.h"
#include "rigs/windows/screen_wire.h"
#include "public/device_interface.h"
#include "public/ioctl_codes.h"
#include "tools/mode_lookup.h"
#include "tools/request_bytes.h"

namespace tools {
namespace {

// The two results are separate because "sets a mode" and "the mode is known" differ: setsMode with
// -1 means the tracked mode is to be forgotten, while setsMode false means the request leaves it
// as it was.
struct ModeChangeCase {
  const char* name;
  std::uint32_t code;
  std::vector<std::uint8_t> input;
  bool setsMode;
  int modeNumber;  // -1: no catalogue mode
};
// Also supplies the test names, through PrintToStringParamName, so each name must be unique and
// made of letters, digits and underscores.
void PrintTo(const ModeChangeCase& c, std::ostream* out) { *out << c.name; }

// The resolution request carries width, height and refresh rate but no depth, so 1280x1024 at 75
// Hz has to settle on the 32-bit entry, number 31. The short input {22, 0} lacks the upper two
// bytes of its value; taken as zero they still give 22.
const ModeChangeCase kModeChangeCases[] = {
    {"ByNumber", usbdisp::kIoctlSetMode, ValueRequest(22), true, 22},
    {"ByResolutionTakes32Bits", usbdisp::kIoctlSetModeByResolution,
     RequestBytes(12)
         .Le32(usbdisp::kResolutionWidthOffset, 1280)
         .Le32(usbdisp::kResolutionHeightOffset, 1024)
         .Le32(usbdisp::kResolutionRefreshOffset, 75)
         .Bytes(),
     true, 31},
    {"UnknownNumberForgetsTheMode", usbdisp::kIoctlSetMode, ValueRequest(0xFFFF), true, -1},
    {"ShortInputReadsAsZero", usbdisp::kIoctlSetMode, {22, 0}, true, 22},
    {"OtherCodesLeaveIt", usbdisp::kIoctlGetChipGeneration, ValueRequest(22), false, -1},
};

class ModeChangeTest : public testing::TestWithParam<ModeChangeCase> {};

TEST_P(ModeChangeTest, FollowsTheRequest) {
  const ModeChangeCase& c = GetParam();
  const ModeChange change = ModeChangeOf(c.code, c.input);
  EXPECT_EQ(change.setsMode, c.setsMode);
  if (c.modeNumber < 0) {
    EXPECT_FALSE(change.mode.has_value());
  } else {
    // Stops here when there is no mode, since the next line dereferences it.
    ASSERT_TRUE(change.mode.has_value());
    EXPECT_EQ(change.mode->number, static_cast<std::uint32_t>(c.modeNumber));
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, ModeChangeTest, testing::ValuesIn(kModeChangeCases),
                         testing::PrintToStringParamName());

// The tool and the driver each declare the identifier in a type of their own, so nothing but this
// comparison ties the two together; if they drifted apart, the tool would look for a class the
// driver does not register.
TEST(WindowsToolTest, LooksForTheInterfaceClassTheDriverRegisters) {
  const usbdisp::InterfaceClassId& tool = usbdisp::kAdapterInterfaceId;
  const plat::Guid& driver = usbdisp::kAdapterInterfaceClass;
  EXPECT_EQ(tool.data1, driver.Data1);
  EXPECT_EQ(tool.data2, driver.Data2);
  EXPECT_EQ(tool.data3, driver.Data3);
  EXPECT_TRUE(std::equal(tool.data4.begin(), tool.data4.end(), driver.Data4));
}

// The header is the width and the height as little-endian 32-bit words, followed by three bytes a
// pixel: 8 + 2 * 1 * 3 = 14 bytes for this picture.
TEST(ScreenWireTest, ScreenAnswerIsHeaderThenPixels) {
  const emu::Image image{2, 1, {1, 2, 3, 4, 5, 6}};
  const std::vector<std::uint8_t> expected = {2, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(winebus::EncodeScreen(image), expected);
  const auto decoded = winebus::DecodeScreen(expected);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, 2u);
  EXPECT_EQ(decoded->height, 1u);
  EXPECT_EQ(decoded->rgb, image.rgb);
}

TEST(ScreenWireTest, RefusesAnswersThatDisagreeWithTheirHeader) {
  const std::vector<std::uint8_t> answer = winebus::EncodeScreen({2, 1, {1, 2, 3, 4, 5, 6}});
  const std::vector<std::uint8_t> headerOnly(answer.begin(), answer.begin() + winebus::kScreenHeaderBytes);
  EXPECT_FALSE(winebus::DecodeScreen(headerOnly).has_value());
  // The length must match exactly: for a 2x1 header, 13 bytes are refused here and 15 below, just
  // as the bare 8 were.
  EXPECT_FALSE(winebus::DecodeScreen(std::vector<std::uint8_t>(answer.begin(), answer.end() - 1)).has_value());
  std::vector<std::uint8_t> longer = answer;
  longer.push_back(0);
  EXPECT_FALSE(winebus::DecodeScreen(longer).has_value());
  // Seven bytes are one short of a header.
  EXPECT_FALSE(winebus::DecodeScreenHeader({answer.begin(), answer.begin() + 7}).has_value());
  // A header past the largest picture is refused before any size is computed.
  const std::vector<std::uint8_t> huge = {0, 0, 1, 0, 1, 0, 0, 0};
  // The width bytes 00 00 01 00 read as 65536, with a height of 1.
  EXPECT_FALSE(winebus::DecodeScreenHeader(huge).has_value());
  // The eight bytes that DecodeScreen refused are enough here, so a reader can learn the full size
  // from the header before it has the pixels; ScreenBytes counts the header too, 8 + 6 = 14.
  const auto header = winebus::DecodeScreenHeader(headerOnly);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(winebus::ScreenBytes(*header), answer.size());
}

TEST(ScreenWireTest, VideoModeRoundTripsAndNoModeReadsAsNone) {
  const emu::VideoMode mode{65000000.0, 1024, 1344, 136, 160, 768, 806, 6, 29, true, true, 60.004};
  const std::vector<std::uint8_t> answer = winebus::EncodeVideoMode(mode);
  ASSERT_EQ(answer.size(), winebus::kVideoModeBytes);
  // 65000000 is 0x03DFD240, stored lowest byte first.
  const std::vector<std::uint8_t> firstWords = {1, 0, 0, 0, 0x40, 0xD2, 0xDF, 0x03};  // present, 65 MHz
  EXPECT_TRUE(std::equal(firstWords.begin(), firstWords.end(), answer.begin()));
  const auto decoded = winebus::DecodeVideoMode(answer);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->hActive, 1024u);
  EXPECT_EQ(decoded->vTotal, 806u);
  EXPECT_TRUE(decoded->hSyncNegative);
  EXPECT_TRUE(decoded->vSyncNegative);
  EXPECT_DOUBLE_EQ(decoded->pixelClockHz, 65000000.0);
  // The rate travels in the answer: worked out again from the clock it would be 65000000 / (1344 *
  // 806), about 60.0038, and fail this comparison.
  EXPECT_DOUBLE_EQ(decoded->frameRateHz, 60.004);
  // No mode is still encoded as an answer, and decodes to the same empty result as the truncated
  // one below, so a caller can't tell the two apart by the result.
  EXPECT_FALSE(winebus::DecodeVideoMode(winebus::EncodeVideoMode(std::nullopt)).has_value());
  EXPECT_FALSE(winebus::DecodeVideoMode({answer.begin(), answer.end() - 1}).has_value());
}

}  // namespace
}  // namespace tools
