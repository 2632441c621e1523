// SetDisplayMode and ClearFrameMemory on a started adapter: the packets on
// the wire, the device record, and what the adapter makes of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "device/pool_tags.h"
#include "hw/frame_clear.h"
#include "hw/mode_set.h"
#include "tests/hw/hw_machine.h"
#include "transport/command_protocol.h"
#include "transport/pixel_rectangle.h"

namespace usbdisp {
namespace {

using testing::HwMachineTest;

// Drives SetDisplayMode and ClearFrameMemory on a booted adapter and judges them in three places:
// the packets recorded on the bus, the device extension, and the emulator's registers and frame
// memory. The bus record keeps growing, so tests that repeat a mode set or count traffic clear it
// first. Packets are compared as hex strings, and this helper spells a single-register write in
// that same form.
std::string Write(std::uint16_t address, std::uint8_t value) { return testing::RegisterWriteHex(address, value); }

class SetDisplayModeTest : public HwMachineTest {
 protected:
  // The base SetUp has to come first, since Boot works on the harness it creates. A fatal failure
  // in Boot makes GoogleTest skip the test body.
  void SetUp() override {
    HwMachineTest::SetUp();
    Boot();
  }
};

TEST_F(SetDisplayModeTest, Mode20SendsTheWholeSequenceByteForByte) {
  SetDisplayMode(Device(), 20);

  // A 04 packet has a 16-bit length, low byte first, then pairs of register low byte and value: 0C
  // 00 is 12 bytes, six pairs. In the third block, 36/37 and 38/39 hold 0x0400 and 0x0300, the
  // 1024 x 768 frame. The 22 packet counts eight entries of full address and value. Order is part
  // of the check: 0xFCB0 is written 0x20 early and 0x09 last.
  const std::vector<std::string> expected = {
      Write(0xFC2F, 0x00), Write(0xFBF6, 0x00),
      Write(0xFC28, 0x01), Write(0xFC59, 0x01), Write(0xFC32, 0x00), Write(0xFC34, 0x00),
      Write(0xFCB0, 0x20), Write(0xFC4B, 0x02),
      "04 0C 00 F3 0C F4 0D F6 01 F7 05 F5 00 4B 07",
      "04 26 00 28 01 28 00 32 00 59 01 59 00 34 00 C4 FF C5 03 C6 9D C7 87 CE 3F CF 05 C8 FF C9 02 CA 1C CB 05 "
      "CC 25 CD 03 6F 03",
      "04 12 00 40 00 41 40 42 00 43 40 36 00 37 04 38 00 39 03 34 00",
      Write(0xFC32, 0x00),
      "22 08 FB 65 01 FB 62 00 FB 63 00 FB 64 09 FB 65 02 FB 62 00 FB 63 00 FB 64 12",
      Write(0xFCB4, 0x01), Write(0xFCB1, 0x00), Write(0xFCB2, 0x00), Write(0xFCB3, 0x00),
      Write(0xFB65, 0x11), Write(0xFB60, 0x00), Write(0xFCB5, 0x03),
      Write(0xFCB4, 0x10), Write(0xFCB0, 0x09),
  };
  EXPECT_EQ(CommandPackets(), expected);

  // The black frame: a 256 x 192 16-bit image stretched over 1024 x 768.
  const auto traffic = DataPipeTraffic();
  ASSERT_EQ(traffic.headers.size(), 1u);
  // The fields are low byte first: source 0x0100 x 0x00C0, target 0x0400 x 0x0300, then the
  // scales. Unscaled is 0x4000, so 256 / 1024 gives 0x1000. The last three bytes are the payload
  // size, 0x018000 = 256 * 192 * 2 = 98304.
  EXPECT_EQ(traffic.headers[0], "11 00 00 00 00 00 01 C0 00 00 04 00 03 00 10 00 10 04 00 80 01");
  EXPECT_EQ(traffic.payloadBytes, 98304u);
  EXPECT_TRUE(traffic.payloadAllZero);

  const DeviceExtension* e = Extension();
  // The buffers start one and two frames into adapter memory: 1024 * 768 * 3 = 2359296, then twice
  // that. The 22 packet carries the address divided by four, low byte first: 00 00 09 is 0x090000,
  // and four times that is 0x240000 = 2359296.
  EXPECT_EQ(e->OverlayBufferA, 2359296u);
  EXPECT_EQ(e->OverlayBufferB, 4718592u);
  EXPECT_EQ(e->VisibleWidth, 1024u);
  EXPECT_EQ(e->VisibleHeight, 768u);
  EXPECT_EQ(e->FramePitch, 3072);
  EXPECT_EQ(e->SourceBitsPerPixel, 24u);
  EXPECT_TRUE(e->DisplayPowerRequest);
  EXPECT_EQ(e->ModeSetBusy, 0);
  EXPECT_EQ(adapter_->OverlayBufferAddress(0), 2359296u);
  EXPECT_EQ(adapter_->OverlayBufferAddress(1), 4718592u);
  EXPECT_EQ(adapter_->Register(0xFCB0), 0x09);
}

TEST_F(SetDisplayModeTest, NumbersOutsideTheCatalogueSendNothingAndChangeNothing) {
  SetDisplayMode(Device(), 20);
  // Cleared after the valid mode set, so that a rejected number raising the request again would be
  // noticed.
  Extension()->DisplayPowerRequest = false;
  const DeviceExtension before = *Extension();
  for (std::uint32_t number : {29u, 30u, 34u, 94u, 96u, 0xFFFFFFFFu}) {
    machine_->Bus().ClearTransfers();
    SetDisplayMode(Device(), number);
    EXPECT_TRUE(machine_->Bus().Transfers().empty()) << number;
    const DeviceExtension* e = Extension();
    EXPECT_EQ(e->ModeWidth, before.ModeWidth) << number;
    EXPECT_EQ(e->ModeHeight, before.ModeHeight) << number;
    EXPECT_EQ(e->PixelFormat, before.PixelFormat) << number;
    EXPECT_EQ(e->BitsPerPixel, before.BitsPerPixel) << number;
    EXPECT_EQ(e->VisibleWidth, before.VisibleWidth) << number;
    EXPECT_EQ(e->VisibleHeight, before.VisibleHeight) << number;
    EXPECT_EQ(e->FramePitch, before.FramePitch) << number;
    EXPECT_EQ(e->OverlayBufferA, before.OverlayBufferA) << number;
    EXPECT_FALSE(e->DisplayPowerRequest) << number;
  }
}

// The first two writes pick the wide-line settings, the frame-format block
// ends with the format byte and the write after it sets the frame mode.
TEST_F(SetDisplayModeTest, WideLineAndFormatRegistersPerMode) {
  struct Case {
    const char* name;
    std::uint32_t modeNumber;
    std::uint8_t wide1;
    std::uint8_t wide2;
    const char* formatPair;
    std::uint8_t frameMode;
  };
  const Case cases[] = {
      {"1600x1200 8 bits", 76, 0x03, 0x02, "34 04", 0x02},
      {"1280x960 8 bits", 56, 0x00, 0x00, "34 04", 0x02},
      {"1024x768 16 bits", 18, 0x00, 0x00, "34 04", 0x00},
      {"1400x1050 32 bits", 71, 0x03, 0x02, "34 0E", 0x00},
      {"1280x1024 24 bits", 27, 0x00, 0x00, "34 00", 0x00},
  };
  for (const Case& c : cases) {
    machine_->Bus().ClearTransfers();
    SetDisplayMode(Device(), c.modeNumber);
    const auto packets = CommandPackets();
    // The fixed indices below rely on this count, so a mismatch ends the test before they are
    // used.
    ASSERT_EQ(packets.size(), 22u) << c.name;
    EXPECT_EQ(packets[0], Write(0xFC2F, c.wide1)) << c.name;
    EXPECT_EQ(packets[1], Write(0xFBF6, c.wide2)) << c.name;
    EXPECT_EQ(packets[10].substr(packets[10].size() - 5), c.formatPair) << c.name;
    EXPECT_EQ(packets[11], Write(0xFC32, c.frameMode)) << c.name;
  }
}

TEST_F(SetDisplayModeTest, Mode71Uses1408WideFrameAnd1400WideClient) {
  SetDisplayMode(Device(), 71);
  EXPECT_EQ(adapter_->Register(0xFC36) | adapter_->Register(0xFC37) << 8, 1408);
  EXPECT_EQ(adapter_->Register(0xFC38) | adapter_->Register(0xFC39) << 8, 1050);
  const DeviceExtension* e = Extension();
  // The buffers are spaced by the 1408-wide frame at three bytes a pixel, even in this 32-bit
  // mode: 1408 * 1050 * 3 = 4435200. The client's pitch takes its own 1400 pixels at four bytes,
  // 5600.
  EXPECT_EQ(e->OverlayBufferA, 4435200u);
  EXPECT_EQ(e->OverlayBufferB, 8870400u);
  EXPECT_EQ(e->ModeWidth, 1408u);
  EXPECT_EQ(e->VisibleWidth, 1400u);
  EXPECT_EQ(e->FramePitch, 5600);
}

TEST_F(SetDisplayModeTest, RotationAndSourceWindowShapeTheClientFrame) {
  Extension()->Rotation = 1;
  SetDisplayMode(Device(), 18);
  EXPECT_EQ(Extension()->VisibleWidth, 768u);
  EXPECT_EQ(Extension()->VisibleHeight, 1024u);
  EXPECT_EQ(Extension()->FramePitch, 1536);

  // The record keeps its settings between mode sets, so the rotation is undone before the second
  // client's window is tried.
  Extension()->Rotation = 0;
  Extension()->ActiveClient = 1;
  Extension()->SourceWindowActive = true;
  Extension()->SourceWidth = 800;
  Extension()->SourceHeight = 600;
  SetDisplayMode(Device(), 20);
  EXPECT_EQ(Extension()->CenterOffsetX, 112u);
  EXPECT_EQ(Extension()->CenterOffsetY, 84u);
  EXPECT_EQ(Extension()->VisibleWidth, 800u);
  EXPECT_EQ(Extension()->FramePitch, 2400);
}

TEST_F(SetDisplayModeTest, ClearSizesFor1366At32BitsAnd8BitModes) {
  struct Case {
    const char* name;
    std::uint32_t modeNumber;
    const char* header;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      // 683 x 192 source over 1366 x 768, scales 0x2000 and 0x1000, format 0x04.
      {"1366x768 32 bits", 67, "11 00 00 00 00 AB 02 C0 00 56 05 00 03 00 20 00 10 04 80 00 04", 262272},
      // The whole 1024 x 768 frame, one byte per pixel, unscaled, format 0x00.
      {"1024x768 8 bits", 16, "11 00 00 00 00 00 04 00 03 00 04 00 03 00 40 00 40 00 00 00 0C", 786432},
  };
  for (const Case& c : cases) {
    machine_->Bus().ClearTransfers();
    SetDisplayMode(Device(), c.modeNumber);
    const auto traffic = DataPipeTraffic();
    ASSERT_EQ(traffic.headers.size(), 1u) << c.name;
    EXPECT_EQ(traffic.headers[0], c.header) << c.name;
    EXPECT_EQ(traffic.payloadBytes, c.bytes) << c.name;
    EXPECT_TRUE(traffic.payloadAllZero) << c.name;
  }
}

TEST_F(SetDisplayModeTest, ModeSetBlanksWhatTheFrameHeld) {
  SetDisplayMode(Device(), 20);
  // Paint the frame's first line white at 24 bits.
  std::vector<std::uint8_t> white(1024 * 3, 0xFF);
  ASSERT_TRUE(SendPixelRectangle(Extension(), 1024, 1, 1024, 1, 6, 0, 0, 1024 * 3, 0x4000, 0x4000, white.data(),
                                 static_cast<std::uint32_t>(white.size())));
  // Proves that the paint arrived; without it the zero check below could pass on memory that was
  // never white.
  ASSERT_EQ(adapter_->FrameMemory(0, 3)[0], 0xFF);
  SetDisplayMode(Device(), 20);
  const std::vector<std::uint8_t> line = adapter_->FrameMemory(0, 1024 * 3);
  for (std::size_t i = 0; i < line.size(); ++i) ASSERT_EQ(line[i], 0) << "byte " << i;
}

TEST_F(SetDisplayModeTest, ClearWithoutMemorySendsNothingAndSaysSo) {
  SetDisplayMode(Device(), 20);
  machine_->Bus().ClearTransfers();
  // The black image is the clear's first allocation.
  plat::host::FailAllocationsWithTag(kTagDriver, 1);
  EXPECT_FALSE(ClearFrameMemory(Extension()));
  EXPECT_TRUE(machine_->Bus().Transfers().empty());
  plat::host::ClearAllocationFaults();
  // The failed try sent nothing, so the 98304 bytes counted next belong to this one clear, which
  // also shows that the mode survived the failure.
  EXPECT_TRUE(ClearFrameMemory(Extension()));
  EXPECT_EQ(DataPipeTraffic().payloadBytes, 98304u);
}

TEST_F(SetDisplayModeTest, ClearBeforeAnyModeSendsNothing) {
  // Having no frame to clear counts as success, unlike the failed allocation above, which returns
  // false.
  EXPECT_TRUE(ClearFrameMemory(Extension()));
  EXPECT_TRUE(machine_->Bus().Transfers().empty());
}

TEST_F(SetDisplayModeTest, StoppedDeviceGetsNoModeSet) {
  ASSERT_TRUE(machine_->Stop().completed);
  // Cleared after the stop, so that only traffic from the mode set would be seen.
  machine_->Bus().ClearTransfers();
  SetDisplayMode(Device(), 20);
  EXPECT_TRUE(machine_->Bus().Transfers().empty());
  // No mode was set before the stop, so zero means the refused call left the record alone as well.
  EXPECT_EQ(Extension()->ModeWidth, 0u);
}

}  // namespace
}  // namespace usbdisp
