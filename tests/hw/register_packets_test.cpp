// Byte images of the mode set's and the pin-control table's register
// commands, and the guards of the two builders.
#include <gtest/gtest.h>

#include <cstdint>

#include "hw/mode_catalogue.h"
#include "hw/mode_set.h"
#include "hw/pin_control.h"
#include "hw/register_packets.h"
#include "tests/hw/hex.h"

namespace usbdisp {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::Hex;

TEST(FrameFormatBlock, Mode20ByteForByte) {
  const FrameFormatBlock block = BuildFrameFormatBlock(1024, 768, kPixelFormat24Bit);
  ASSERT_TRUE(block.Complete());
  // After the three header bytes come nine pairs (0x12 = 18 bytes). Registers 36 and 37 take the
  // width low byte first, 00 04 for 1024, and 38 and 39 the height, 00 03 for 768.
  EXPECT_EQ(Hex(BytesOf(block)), "04 12 00 40 00 41 40 42 00 43 40 36 00 37 04 38 00 39 03 34 00");
}

// The first four pairs are the same for each mode here; the size and format pairs vary. 1408 is
// 0x580 and goes out as 80 05, 1050 is 0x41A and goes out as 1A 04. The format byte is 0E for 32
// bits, 04 for both 8 and 16 bits, and 00 for 24 bits.
TEST(FrameFormatBlock, FormatByteAndFrameSizePerMode) {
  struct Case {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t pixelFormat;
    const char* tail;  // the four size pairs and the format pair
  };
  const Case cases[] = {
      {"1400x1050 at 32 bits carries 1408", 1408, 1050, kPixelFormat32Bit, "36 80 37 05 38 1A 39 04 34 0E"},
      {"8 bits", 1024, 768, kPixelFormat8Bit, "36 00 37 04 38 00 39 03 34 04"},
      {"16 bits", 800, 600, kPixelFormat16Bit, "36 20 37 03 38 58 39 02 34 04"},
      {"24 bits", 1920, 1200, kPixelFormat24Bit, "36 80 37 07 38 B0 39 04 34 00"},
  };
  for (const Case& c : cases) {
    const auto bytes = BytesOf(BuildFrameFormatBlock(c.width, c.height, c.pixelFormat));
    EXPECT_EQ(Hex(bytes), "04 12 00 40 00 41 40 42 00 43 40 " + std::string(c.tail)) << c.name;
  }
}

TEST(OverlayAddressList, Mode20ByteForByte) {
  // The two arguments are one and two frames of 1024 x 768 x 3 bytes. 2359296 / 4 is 0x090000,
  // sent as 00 00 09. Each address is preceded by a write to FB65, 01 for the first and 02 for the
  // second, as both go through the same registers FB62 to FB64.
  const OverlayAddressList list = BuildOverlayAddressList(2359296, 4718592);
  ASSERT_TRUE(list.Complete());
  EXPECT_EQ(Hex(BytesOf(list)), "22 08 FB 65 01 FB 62 00 FB 63 00 FB 64 09 FB 65 02 FB 62 00 FB 63 00 FB 64 12");
}

TEST(OverlayAddressList, AddressesAreQuarteredLowByteFirst) {
  // 1408 x 1050 x 3 = 4435200 = 0x43AD00; a quarter is 0x10EB40.
  const auto bytes = BytesOf(BuildOverlayAddressList(4435200, 8870400));
  // The second address, 8870400, quarters to 0x21D680 and appears as 80 D6 21.
  EXPECT_EQ(Hex(bytes), "22 08 FB 65 01 FB 62 40 FB 63 EB FB 64 10 FB 65 02 FB 62 80 FB 63 D6 FB 64 21");
}

// Ten entries are written through an index register 6A and a data register 6B, so each index from
// 00 to 09 must come directly before its value. That makes 20 pairs, 0x28 = 40 bytes, and 43 with
// the header.
TEST(PinControlBlock, RunningAndPowerDownImages) {
  struct Case {
    const char* name;
    std::uint8_t value;
    const char* image;
  };
  const Case cases[] = {
      {"start and resume", 0x22,
       "04 28 00 6A 00 6B 22 6A 01 6B 22 6A 02 6B 22 6A 03 6B 22 6A 04 6B 22 6A 05 6B 22 6A 06 6B 22 6A 07 6B 22 "
       "6A 08 6B 22 6A 09 6B 22"},
      {"power-down", 0x0A,
       "04 28 00 6A 00 6B 0A 6A 01 6B 0A 6A 02 6B 0A 6A 03 6B 0A 6A 04 6B 0A 6A 05 6B 0A 6A 06 6B 0A 6A 07 6B 0A "
       "6A 08 6B 0A 6A 09 6B 0A"},
  };
  for (const Case& c : cases) {
    const PinControlBlock block = BuildPinControlBlock(c.value);
    EXPECT_TRUE(block.Complete()) << c.name;
    EXPECT_EQ(block.Size(), 43u) << c.name;
    EXPECT_EQ(Hex(BytesOf(block)), Hex(Bytes(c.image))) << c.name;
  }
}

// A block is complete when exactly as many pairs were accepted as its template argument says, with
// none refused.
TEST(RegisterBlockWrite, IncompleteUntilEveryPairIsAddedAndRefusesOtherPages) {
  RegisterBlockWrite<2> block;
  block.Add(0xFC10, 1);
  EXPECT_FALSE(block.Complete());
  block.Add(0xFC11, 2);
  EXPECT_TRUE(block.Complete());
  EXPECT_EQ(Hex(BytesOf(block)), "04 04 00 10 01 11 02");
  // The surplus pair leaves the bytes as they were but turns Complete() false, so a builder with
  // one Add too many is caught although its image looks right.
  block.Add(0xFC12, 3);  // one too many
  EXPECT_FALSE(block.Complete());
  EXPECT_EQ(Hex(BytesOf(block)), "04 04 00 10 01 11 02");

  RegisterBlockWrite<1> otherPage;
  // The packet carries low address bytes alone, so FB65 accepted here would land on FC65. The
  // refused pair leaves zeros, while the length byte still shows the room for one pair.
  otherPage.Add(0xFB65, 1);  // not addressable by a low byte of page 0xFC
  EXPECT_FALSE(otherPage.Complete());
  EXPECT_EQ(Hex(BytesOf(otherPage)), "04 02 00 00 00");
}

// Each entry is three bytes, high address, low address and value, so one list can mix pages FB and
// FC. The second header byte counts entries here, 02 for two, where the block form counts bytes.
TEST(RegisterListWrite, CarriesFullAddressesAndRefusesOverflow) {
  RegisterListWrite<2> list;
  list.Add(0xFB65, 0x11);
  list.Add(0xFC4B, 0x07);
  EXPECT_TRUE(list.Complete());
  EXPECT_EQ(Hex(BytesOf(list)), "22 02 FB 65 11 FC 4B 07");
  list.Add(0xFC00, 0);
  EXPECT_FALSE(list.Complete());
}

}  // namespace
}  // namespace usbdisp
