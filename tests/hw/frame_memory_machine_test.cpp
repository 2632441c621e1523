// Frame-memory bring-up with the "DDRPHASE" setting, the pin-control table
// and the display power-down, on a started adapter.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hw/frame_memory.h"
#include "update/display_power.h"
#include "platform/registry.h"
#include "tests/hw/hw_machine.h"

namespace usbdisp {
namespace {

using testing::HwMachineTest;

// The tests call memory bring-up, pin control and display power-down on a started adapter and
// compare the packets sent, in order, with literal expectations. Boot forgets the start's own
// traffic, so CommandPackets returns just what the routine under test sent; a test that measures
// several calls has to clear the transfers itself. Where the emulator keeps the resulting state,
// its registers or pin entries are checked as well.
std::string Write(std::uint16_t address, std::uint8_t value) { return testing::RegisterWriteHex(address, value); }

// The length 0x28 is 40 bytes: ten entries of four bytes, each an index for 6A followed by its
// value for 6B, all in one packet.
constexpr char kPinBlockRunning[] =
    "04 28 00 6A 00 6B 22 6A 01 6B 22 6A 02 6B 22 6A 03 6B 22 6A 04 6B 22 6A 05 6B 22 6A 06 6B 22 6A 07 6B 22 "
    "6A 08 6B 22 6A 09 6B 22";
constexpr char kPinBlockPowerDown[] =
    "04 28 00 6A 00 6B 0A 6A 01 6B 0A 6A 02 6B 0A 6A 03 6B 0A 6A 04 6B 0A 6A 05 6B 0A 6A 06 6B 0A 6A 07 6B 0A "
    "6A 08 6B 0A 6A 09 6B 0A";

class FrameMemoryTest : public HwMachineTest {
 protected:
  void SetUp() override {
    HwMachineTest::SetUp();
    Boot();
  }
};

TEST_F(FrameMemoryTest, InitFrameMemorySequenceWithTheDefaultPhase) {
  InitFrameMemory(Extension());
  // The last two writes come from the phase 0x98: first 0x98 | 0x07 = 0x9F, then 0x98 | 0x06 =
  // 0x9E, so bit 0 is set and then dropped.
  const std::vector<std::string> expected = {
      Write(0xFCB0, 0x20), Write(0xFC4B, 0x0C), Write(0xFBF2, 0x04), Write(0xFBF4, 0x03),
      Write(0xFCF0, 0x01), Write(0xFCF1, 0x14), Write(0xFCF2, 0x01), Write(0xFC4B, 0x02),
      Write(0xFCA4, 0x39), Write(0xFCA3, 0x9F), Write(0xFCA3, 0x9E),
  };
  EXPECT_EQ(CommandPackets(), expected);
  const auto traffic = DataPipeTraffic();
  ASSERT_EQ(traffic.headers.size(), 1u);
  // The fields are low byte first: a 32 x 1 source onto a 32 x 1 target, both scales 0x4000, and
  // 0x60 = 96 payload bytes, three per pixel.
  EXPECT_EQ(traffic.headers[0], "11 00 00 00 00 20 00 01 00 20 00 01 00 00 40 00 40 00 60 00 00");
  EXPECT_EQ(traffic.payloadBytes, 96u);
  EXPECT_TRUE(traffic.payloadAllZero);
  EXPECT_EQ(Extension()->DdrPhase, 0x98);
}

// The one-byte values replace the default phase 0x98; the absent, empty, two-byte and four-byte
// rows all fall back to it.
TEST_F(FrameMemoryTest, DdrPhaseSetting) {
  struct Case {
    const char* name;
    bool present;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    std::uint8_t phase;
    // The phase with its low three bits set, then in the second write the phase | 0x06. 0x80 gives
    // 0x87 and 0x86, but 0x9F already has bit 0 set and gives 0x9F twice.
    std::uint8_t first;
    std::uint8_t second;
  };
  const Case cases[] = {
      {"absent", false, 0, {}, 0x98, 0x9F, 0x9E},
      {"one byte 0x80", true, plat::kRegBinary, {0x80}, 0x80, 0x87, 0x86},
      {"one byte 0x9F keeps its low bits", true, plat::kRegBinary, {0x9F}, 0x9F, 0x9F, 0x9F},
      {"four-byte number", true, plat::kRegDword, {0x80, 0x00, 0x00, 0x00}, 0x98, 0x9F, 0x9E},
      {"two bytes", true, plat::kRegBinary, {0x80, 0x00}, 0x98, 0x9F, 0x9E},
      {"empty", true, plat::kRegBinary, {}, 0x98, 0x9F, 0x9E},
  };
  for (const Case& c : cases) {
    if (c.present) {
      machine_->SetSetting(u"DDRPHASE", c.type, c.data);
    } else {
      plat::host::DeleteRegistryValue(sim::kDefaultServiceKeyPath, u"DDRPHASE");
    }
    // No row expects 0, so a phase left over from the row before cannot pass for this row's
    // result.
    Extension()->DdrPhase = 0;
    machine_->Bus().ClearTransfers();
    InitFrameMemory(Extension());
    const auto packets = CommandPackets();
    // size() is unsigned, so with fewer than two packets the index below would wrap around.
    ASSERT_GE(packets.size(), 2u) << c.name;
    EXPECT_EQ(packets[packets.size() - 2], Write(0xFCA3, c.first)) << c.name;
    EXPECT_EQ(packets[packets.size() - 1], Write(0xFCA3, c.second)) << c.name;
    EXPECT_EQ(Extension()->DdrPhase, c.phase) << c.name;
  }
}

// The setting changes while the device is stopped. Exactly one pair of phase writes in the whole
// start shows that bring-up ran once and read the new value, not the one the first start used.
TEST_F(FrameMemoryTest, TheStartBringsMemoryUpWithTheSettingOfThatStart) {
  ASSERT_TRUE(machine_->Stop().completed);
  machine_->SetSetting(u"DDRPHASE", plat::kRegBinary, {0x80});
  machine_->Bus().ClearTransfers();
  ASSERT_TRUE(machine_->Start().completed);
  const auto packets = CommandPackets();
  std::vector<std::string> phaseWrites;
  for (const std::string& packet : packets) {
    // The prefix matches a single-register write to 0xFCA3 and leaves out the value byte.
    if (packet.rfind("02 00 01 FC A3", 0) == 0) phaseWrites.push_back(packet);
  }
  EXPECT_EQ(phaseWrites, (std::vector<std::string>{Write(0xFCA3, 0x87), Write(0xFCA3, 0x86)}));
  EXPECT_EQ(adapter_->Register(0xFCA3), 0x86);
}

TEST_F(FrameMemoryTest, SetPinControlFillsTheFirstTenEntries) {
  EXPECT_TRUE(SetPinControl(Extension()));
  EXPECT_EQ(CommandPackets(), std::vector<std::string>{kPinBlockRunning});
  for (std::uint8_t entry = 0; entry < 10; ++entry) EXPECT_EQ(adapter_->PinControl(entry), 0x22) << int{entry};
}

TEST_F(FrameMemoryTest, PowerDownDisplayWithNoWorkerSendsEveryWrite) {
  PowerDownDisplay(Device());
  const std::vector<std::string> expected = {
      Write(0xFCB0, 0x20), kPinBlockPowerDown, Write(0xFC4B, 0x08),
      Write(0xFC4D, 0x80), Write(0xFC4F, 0x80), Write(0xFC6F, 0x04),
  };
  EXPECT_EQ(CommandPackets(), expected);
  for (std::uint8_t entry = 0; entry < 10; ++entry) EXPECT_EQ(adapter_->PinControl(entry), 0x0A) << int{entry};
}

}  // namespace
}  // namespace usbdisp
