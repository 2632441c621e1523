// The records a simulated display client posts for overlay frames and
// images, byte for byte, and the test clip's frames in each format.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "public/image_request.h"
#include "sim/client_video.h"
#include "sim/test_clip.h"

namespace sim {
namespace {

// Writes the value least significant byte first: 0x102030 becomes 30 20 10 00.
void Le32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Widens the address to 64 bits first, so the record keeps an eight-byte pointer field even where
// pointers are 32 bits wide. The high half is then zero.
void Le64(std::vector<std::uint8_t>& bytes, std::size_t at, const void* pointer) {
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
  Le32(bytes, at, static_cast<std::uint32_t>(address));
  Le32(bytes, at + 4, static_cast<std::uint32_t>(address >> 32));
}

TEST(ClientVideoRecords, OverlayRecordLaysOutEveryField) {
  const TestClip clip(ClipFormat::Rgb32, 4, 2, 1, 4);
  OverlayPlacement placement;
  placement.window = {1, 2, 3, 4};
  placement.source = usbdisp::UpdateRectangle{0, 1, 4, 2};
  placement.sourceKey = true;
  placement.destinationKey = true;
  placement.destinationKeyValue = 0x102030;
  const auto record = BuildOverlayRecord(clip, clip.Frame(0), placement);

  // Starting from zeros means the gaps between fields are compared too: bytes 1 to 3 after the
  // enable byte, 36 to 39 before the pointer and 66 to 67 after the two key flags must all be
  // zero.
  std::vector<std::uint8_t> expected(80, 0);
  expected[0] = 1;
  const std::uint32_t window[] = {1, 2, 3, 4};
  const std::uint32_t source[] = {0, 1, 4, 2};
  // The window fills bytes 4 to 19 and the source rectangle bytes 20 to 35, four bytes per
  // coordinate.
  for (int i = 0; i < 4; ++i) {
    Le32(expected, 4 + 4 * i, window[i]);
    Le32(expected, 20 + 4 * i, source[i]);
  }
  // The record holds the address of the frame's pixels, not a copy, so the clip has to outlive any
  // use of the record.
  Le64(expected, 40, clip.Frame(0).bytes.data());
  Le32(expected, 48, 32);
  Le32(expected, 52, 4);
  Le32(expected, 56, 2);
  Le32(expected, 60, 4 * 4 + 4);  // pixels and the line padding
  expected[64] = 1;
  expected[65] = 1;
  Le32(expected, 68, 0xF800F8);  // the key colour, red in byte 2
  Le32(expected, 72, 0x102030);
  Le32(expected, 76, 4);
  EXPECT_EQ(std::vector<std::uint8_t>(record.begin(), record.end()), expected);
}

TEST(ClientVideoRecords, OffRecordHasEnableZero) {
  const auto record = BuildOverlayOffRecord();
  EXPECT_EQ(record[0], 0);
}

// RGB565 takes two bytes per pixel, so a 6 by 3 image has a pitch of 12 and 36 bytes in all. The
// destination runs from (10, 20) to (16, 23), which is the image's own size, so no scaling is
// asked for.
TEST(ClientVideoRecords, ImageRecordPutsTheWholeBitmapAtTheDestination) {
  const ClientImage image = GeneratedImage(6, 3, usbdisp::kImageFormatRgb565);
  ASSERT_EQ(image.pitch, 12u);
  ASSERT_EQ(image.pixels.size(), 36u);
  const auto record = BuildImageRecord(image, {10, 20, 16, 23});
  std::vector<std::uint8_t> expected(56, 0);
  Le64(expected, 0, image.pixels.data());
  Le32(expected, 8, 12);
  // The first four values are the source rectangle covering the whole bitmap, and the next four
  // are the destination. The ten fields end at byte 52, and the last four bytes of the record stay
  // zero.
  const std::uint32_t fields[] = {0, 0, 6, 3, 10, 20, 16, 23, 2, 2};
  for (int i = 0; i < 10; ++i) Le32(expected, 12 + 4 * i, fields[i]);
  EXPECT_EQ(std::vector<std::uint8_t>(record.begin(), record.end()), expected);
}

TEST(ClientVideoRecords, ImageFromRgbPacksEachFormat) {
  const std::uint8_t rgb[] = {0xF8, 0xFC, 0x08};  // red, green, blue
  struct Case {
    std::uint32_t format;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {usbdisp::kImageFormatRgb565, {0xE1, 0xFF}},
      {usbdisp::kImageFormatBgr24, {0x08, 0xFC, 0xF8}},
      {usbdisp::kImageFormatBgrx32, {0x08, 0xFC, 0xF8, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(ImageFromRgb(rgb, 1, 1, c.format).pixels, c.bytes);
  }
}

TEST(TestClipFrames, BallHasTheKeyColourInEveryRgbFormat) {
  // The ball's centre in frame 0 of a 64x40 clip: radius 8 from the corner.
  struct Case {
    ClipFormat format;
    std::vector<std::uint8_t> pixel;
  };
  const Case cases[] = {
      {ClipFormat::Rgb565, {0x1F, 0xF8}},
      {ClipFormat::Rgb24, {0xF8, 0x00, 0xF8}},
      {ClipFormat::Rgb32, {0xF8, 0x00, 0xF8, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ClipFormatName(c.format));
    const TestClip clip(c.format, 64, 40, 2);
    const ClipFrame& frame = clip.Frame(0);
    // Row 8, column 8. The size of the expected pixel doubles as the bytes per pixel of the
    // format.
    const std::uint8_t* centre = frame.bytes.data() + 8 * frame.pitch + 8 * c.pixel.size();
    EXPECT_EQ(std::vector<std::uint8_t>(centre, centre + c.pixel.size()), c.pixel);
    const std::uint32_t key = clip.SourceKey();
    std::uint8_t keyBytes[4] = {};
    for (int i = 0; i < 4; ++i) keyBytes[i] = static_cast<std::uint8_t>(key >> (8 * i));
    // The key is expressed in the frame's own pixel format, so its low bytes must match the pixel
    // in memory. The comparison covers both bytes of RGB565 and three of the others, leaving out
    // the unused fourth byte of Rgb32.
    EXPECT_EQ(std::memcmp(centre, keyBytes, std::min<std::size_t>(3, c.pixel.size())), 0);
  }
}

TEST(TestClipFrames, YuvPairsShareTheAverageOfTheirChroma) {
  const TestClip clip(ClipFormat::Yuy2, 64, 40, 1);
  const ClipFrame& frame = clip.Frame(0);
  ASSERT_EQ(frame.pitch, 128u);
  // Inside the ball both pixels of a pair are the key colour: R 248, G 0,
  // B 248 gives Y 104, U 200, V 219 in limited-range BT.601.
  const std::uint8_t* pair = frame.bytes.data() + 8 * frame.pitch + 8 * 2;
  EXPECT_EQ(std::vector<std::uint8_t>(pair, pair + 4), (std::vector<std::uint8_t>{104, 200, 104, 219}));
  EXPECT_EQ(clip.SourceKey(), 0u);
}

TEST(TestClipFrames, FramesMoveAndRepeat) {
  const TestClip clip(ClipFormat::Rgb24, 32, 16, 3);
  EXPECT_NE(clip.Frame(0).bytes, clip.Frame(1).bytes);
  // With three frames, index 4 wraps to 1. Comparing addresses shows that the stored frame is
  // handed back and not an equal copy.
  EXPECT_EQ(&clip.Frame(4), &clip.Frame(1));
  EXPECT_EQ(TestClip(ClipFormat::Yuy2, 33, 16, 1).Width(), 32u);  // pairs only
}

TEST(TestClipFrames, FormatNames) {
  struct Case {
    const char* text;
    bool known;
    ClipFormat format;
  };
  const Case cases[] = {{"565", true, ClipFormat::Rgb565}, {"24", true, ClipFormat::Rgb24},
                        {"32", true, ClipFormat::Rgb32},   {"yuv", true, ClipFormat::Yuy2},
                        {"yuy2", true, ClipFormat::Yuy2},  {"16", false, ClipFormat::Rgb565}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ClipFormat format = ClipFormat::Rgb565;
    EXPECT_EQ(ParseClipFormat(c.text, &format), c.known);
    // For unknown text the return value is the whole result, so the output is left unchecked.
    if (c.known) {
      EXPECT_EQ(format, c.format);
    }
  }
}

}  // namespace
}  // namespace sim
