// Byte images of the configuration-memory packets and the rectangle header.
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "monitor/config_memory.h"
#include "control/control_display.h"
#include "transport/command_protocol.h"
#include "transport/pixel_rectangle.h"

namespace usbdisp::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The tests build packets from known inputs and compare them byte for byte with literal images, so
// a change in field order, width or byte order fails at once. Configuration words travel high byte
// first, whereas the multi-byte fields of the rectangle header travel low byte first. No device is
// involved, as the builders only fill a caller's buffer.
TEST(ConfigPackets, WritePacketCarriesWordsHighByteFirst) {
  const std::uint16_t words[] = {0x1234, 0xABCD, 0x0001};
  std::array<std::uint8_t, kConfigWriteMaxSize> packet{};
  const std::uint32_t length = BuildConfigWritePacket(packet.data(), 9, words, 3);
  EXPECT_EQ(Bytes(packet.begin(), packet.begin() + length),
            (Bytes{0x24, 0x09, 0x03, 0x00, 0x12, 0x34, 0xAB, 0xCD, 0x00, 0x01}));
}

TEST(ConfigPackets, FullWritePacketIs514Bytes) {
  std::array<std::uint16_t, kConfigWordsPerPacket> words{};
  for (std::uint32_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(0x0100 + i);
  std::array<std::uint8_t, kConfigWriteMaxSize> packet{};
  // The size is 4 header bytes plus 255 words of 2 bytes. The last word has index 254, so its
  // value is 0x0100 + 0xFE = 0x01FE, the final two bytes checked below.
  ASSERT_EQ(BuildConfigWritePacket(packet.data(), 0, words.data(), kConfigWordsPerPacket), 514u);
  EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 4), (Bytes{0x24, 0x00, 0xFF, 0x00}));
  EXPECT_EQ(Bytes(packet.end() - 2, packet.end()), (Bytes{0x01, 0xFE}));
}

TEST(ConfigPackets, ReadPacketAndAnswerOffsets) {
  std::array<std::uint8_t, kConfigReadPacketSize> packet{};
  BuildConfigReadPacket(packet.data(), 1);
  EXPECT_EQ(Bytes(packet.begin(), packet.end()), (Bytes{0x25, 0x01, 0xFF, 0x00}));
  BuildConfigReadPacket(packet.data(), 0);
  EXPECT_EQ(Bytes(packet.begin(), packet.end()), (Bytes{0x25, 0x00, 0xFF, 0x00}));

  // An answer begins with the word that the read started from, so the byte offset is (word -
  // start) * 2. Word 255 from start 1 and word 254 from start 0 both give 508, and word 1 from
  // start 1 gives 0.
  ReplyBlock answer{};
  answer[508] = 0xBE;
  answer[509] = 0xEF;
  answer[0] = 0x12;
  answer[1] = 0x34;
  EXPECT_EQ(ConfigWordFromAnswer(answer, 255, 1), 0xBEEF);  // word 255 of an answer from word 1
  EXPECT_EQ(ConfigWordFromAnswer(answer, 254, 0), 0xBEEF);
  EXPECT_EQ(ConfigWordFromAnswer(answer, 1, 1), 0x1234);
}

TEST(RectangleHeader, AddressIsThreeBytesPerPixelOfTheModeWidth) {
  RectangleHeaderRequest request{};
  request.X = 10;
  request.Y = 2;
  request.SourceWidth = 64;
  request.SourceHeight = 32;
  request.DestinationWidth = 64;
  request.DestinationHeight = 32;
  // 64 * 32 * 3 = 6144 = 0x1800, which closes the header as 00 18 00.
  request.ByteCount = 64 * 32 * 3;
  request.PixelFormatCode = 0x1234;  // only the low byte is sent
  std::array<std::uint8_t, kPixelRectangleHeaderSize> header{};
  BuildRequestedRectangleHeader(header.data(), 1024, request);
  // (1024 * 2 + 10) * 3 = 6174 = 0x00181E.
  EXPECT_EQ(Bytes(header.begin(), header.end()),
            (Bytes{0x11, 0x1E, 0x18, 0x00, 0x00, 0x40, 0x00, 0x20, 0x00, 0x40, 0x00, 0x20, 0x00, 0x00, 0x40,
                   0x00, 0x40, 0x34, 0x00, 0x18, 0x00}));
}

struct ScaleCase {
  const char* name;
  std::uint32_t source, destination;
  std::uint16_t scale;
};

// 2.14 fixed point of source ÷ destination; 1.0 when the sizes agree.
constexpr ScaleCase kScales[] = {
    {"same size", 640, 640, 0x4000},
    {"half", 320, 640, 0x2000},
    {"double", 1280, 640, 0x8000},
    {"empty destination", 640, 0, 0x0000},
};

// The scale is source * 0x4000 / destination: 320 to 640 gives 0x2000, and 1280 to 640 gives
// 0x8000, which still fits 16 bits. An empty destination must yield 0 and not a division by zero.
// Both axes get the same sizes, so the two fields must agree.
TEST(RectangleHeader, ScalesFollowTheSizeRatios) {
  for (const ScaleCase& each : kScales) {
    SCOPED_TRACE(each.name);
    RectangleHeaderRequest request{};
    request.SourceWidth = each.source;
    request.DestinationWidth = each.destination;
    request.SourceHeight = each.source;
    request.DestinationHeight = each.destination;
    std::array<std::uint8_t, kPixelRectangleHeaderSize> header{};
    BuildRequestedRectangleHeader(header.data(), 800, request);
    EXPECT_EQ(header[13] | header[14] << 8, each.scale);
    EXPECT_EQ(header[15] | header[16] << 8, each.scale);
  }
}

TEST(RectangleHeader, AddressKeepsItsLow24Bits) {
  RectangleHeaderRequest request{};
  request.X = 0;
  request.Y = 0x10000;  // × 256 × 3 = 0xC000000: nothing left in the low 24 bits
  // Only three bytes are sent for the count, so the top byte 0x01 is lost and EF CD AB remains.
  request.ByteCount = 0x01ABCDEF;
  std::array<std::uint8_t, kPixelRectangleHeaderSize> header{};
  BuildRequestedRectangleHeader(header.data(), 256, request);
  // The range includes the byte after the 24-bit address, which must stay zero and not pick up the
  // bits cut off above it.
  EXPECT_EQ(Bytes(header.begin() + 1, header.begin() + 5), (Bytes{0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(header.begin() + 18, header.end()), (Bytes{0xEF, 0xCD, 0xAB}));
}

}  // namespace
}  // namespace usbdisp::testing
