// The start sequence on the emulated adapter, for each adapter class,
// DataPipe time-out setting and companion device: the time-out packet's
// exact bytes and place, and the monitor lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/device_extension.h"
#include "emulator/adapter.h"
#include "platform/registry.h"
#include "sim/emulator_device.h"
#include "sim/machine.h"
#include "tests/hw/hex.h"
#include "tests/support/machine_harness.h"

namespace usbdisp {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::RegisterWriteHex;

using usbdisp::testing::kCommandEndpoint;
// 0xFF is the vendor-specific class code of the USB standard.
constexpr std::uint8_t kVendorClass = 0xFF;
// Rows with this class expect no time-out packet, even when a time-out is stored.
constexpr std::uint8_t kOtherClass = 0x00;

struct StartCase {
  const char* name;
  std::uint8_t deviceClass;
  bool companionPresent;
  std::optional<std::vector<std::uint8_t>> storedTimeout;  // raw bytes of "EP2Timeout"; none: absent
  const char* timeoutPacket;                               // empty: no packet at all
};

// Lays the value out low byte first, as a registry DWORD is stored: 5000 is 0x1388 and becomes 88
// 13 00 00. The packet carries it the other way round, as 00 00 13 88.
std::vector<std::uint8_t> Dword(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A stored zero must be sent as zero and not replaced by the default 7F FF FF FF, which belongs to
// an absent setting. The companion device makes no difference to the packet.
const StartCase kCases[] = {
    {"VendorDefault", kVendorClass, true, std::nullopt, "90 04 04 00 7F FF FF FF"},
    {"VendorStored5000", kVendorClass, true, Dword(5000), "90 04 04 00 00 00 13 88"},
    {"VendorStoredHighByteFirst", kVendorClass, true, Dword(0x12345678), "90 04 04 00 12 34 56 78"},
    {"VendorStoredZero", kVendorClass, true, Dword(0), "90 04 04 00 00 00 00 00"},
    {"VendorDefaultNoCompanion", kVendorClass, false, std::nullopt, "90 04 04 00 7F FF FF FF"},
    {"VendorStoredNoCompanion", kVendorClass, false, Dword(5000), "90 04 04 00 00 00 13 88"},
    {"OtherClassDefault", kOtherClass, true, std::nullopt, ""},
    {"OtherClassStored", kOtherClass, true, Dword(5000), ""},
    {"OtherClassNoCompanion", kOtherClass, false, Dword(5000), ""},
};

class StartSequenceTest : public ::testing::TestWithParam<StartCase> {
 protected:
  // The order matters: the device refers to the adapter and the harness to the device, and the
  // setting has to be stored before Boot runs the start sequence that uses it. The extension is
  // fetched last, once the driver has started.
  void SetUp() override {
    emu::AdapterOptions adapterOptions;
    adapterOptions.deviceClass = GetParam().deviceClass;
    adapterOptions.companionPresent = GetParam().companionPresent;
    adapter_ = std::make_unique<emu::Adapter>(adapterOptions);
    device_ = std::make_unique<sim::EmulatorDevice>(*adapter_);
    harness_ = std::make_unique<testing::MachineHarness>(*device_, testing::DriverOnly());
    machine_ = &harness_->Machine();
    if (GetParam().storedTimeout.has_value()) {
      machine_->SetSetting(u"EP2Timeout", plat::kRegDword, *GetParam().storedTimeout);
    }
    ASSERT_EQ(harness_->Boot(), plat::kStatusSuccess);
    extension_ = harness_->Extension();
  }

  // Ends the machine while the device and adapter it uses still exist; machine_ and extension_
  // must not be used after this.
  void TearDown() override { harness_.reset(); }

  // The packets the start sent on the CommandPipe, as hex, in order.
  std::vector<std::string> Commands() const {
    std::vector<std::string> commands;
    for (const auto& t : machine_->Bus().Transfers()) {
      if (t.endpoint == kCommandEndpoint) commands.push_back(Hex(t.data));
    }
    return commands;
  }

  // Declared in order of dependence, so that destruction in reverse order also takes the harness
  // first and the adapter last.
  std::unique_ptr<emu::Adapter> adapter_;
  std::unique_ptr<sim::EmulatorDevice> device_;
  std::unique_ptr<testing::MachineHarness> harness_;
  sim::Machine* machine_ = nullptr;  // the harness's machine
  DeviceExtension* extension_ = nullptr;
};

// Matches the whole packet and returns its first position, or -1 if there is none. The result is
// signed so that callers can test for -1 and step back from it.
std::ptrdiff_t IndexOf(const std::vector<std::string>& commands, const std::string& packet) {
  const auto found = std::find(commands.begin(), commands.end(), packet);
  return found == commands.end() ? -1 : found - commands.begin();
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test; it
// also serves for prefixes longer than the opcode.
bool StartsWithOpcode(const std::string& packet, const char* opcode) { return packet.rfind(opcode, 0) == 0; }

TEST_P(StartSequenceTest, SendsTheTimeoutPacketOnlyToAVendorClassAdapter) {
  const StartCase& c = GetParam();
  const std::vector<std::string> commands = Commands();
  // Counts by opcode alone, so a second time-out packet with a different value is caught as well.
  const auto timeouts = std::count_if(commands.begin(), commands.end(),
                                      [](const std::string& p) { return StartsWithOpcode(p, "90"); });
  if (std::string(c.timeoutPacket).empty()) {
    EXPECT_EQ(timeouts, 0);
    EXPECT_FALSE(extension_->VendorClassDevice);
    return;
  }
  EXPECT_TRUE(extension_->VendorClassDevice);
  ASSERT_EQ(timeouts, 1);
  // Between the monitor-bus pin entries and the adapter-enable write.
  const std::ptrdiff_t packet = IndexOf(commands, Hex(Bytes(c.timeoutPacket)));
  // One check covers both a missing packet, which gives -1, and one too early for the four entries
  // read before it.
  ASSERT_GE(packet, 4) << "packet differs from " << c.timeoutPacket;
  // Two pin entries, each made of a write to 0xFC6A followed by one to 0xFC6B: 0x0A with 0x27,
  // then 0x0B with 0x27.
  EXPECT_EQ(commands[packet - 4], RegisterWriteHex(0xFC6A, 0x0A));
  EXPECT_EQ(commands[packet - 3], RegisterWriteHex(0xFC6B, 0x27));
  EXPECT_EQ(commands[packet - 2], RegisterWriteHex(0xFC6A, 0x0B));
  EXPECT_EQ(commands[packet - 1], RegisterWriteHex(0xFC6B, 0x27));
  ASSERT_LT(packet + 1, static_cast<std::ptrdiff_t>(commands.size()));
  EXPECT_EQ(commands[packet + 1], RegisterWriteHex(0xFBFF, 0x81));
  const std::vector<std::uint8_t> bytes = Bytes(c.timeoutPacket);
  // Bytes 4 to 7 hold the value high byte first: 00 00 13 88 gives 0x1388, or 5000. The cast keeps
  // the top byte's shift unsigned, as a byte of 0x80 or more would not fit a signed int.
  const std::uint32_t timeout = static_cast<std::uint32_t>(bytes[4]) << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7];
  EXPECT_EQ(adapter_->DataPipeTimeout(), timeout);
}

// The monitor lines are raised (GPIO bits 1 and 5 enabled and driven high)
// between the colour table and the sync register only when the companion
// device does not answer.
TEST_P(StartSequenceTest, RaisesTheMonitorLinesOnlyWithoutTheCompanion) {
  const StartCase& c = GetParam();
  const std::vector<std::string> commands = Commands();
  const auto colorTable = std::find_if(commands.begin(), commands.end(),
                                       [](const std::string& p) { return StartsWithOpcode(p, "0A"); });
  ASSERT_NE(colorTable, commands.end());
  const std::ptrdiff_t table = colorTable - commands.begin();
  const std::ptrdiff_t sync = IndexOf(commands, RegisterWriteHex(0xFC6F, 0x00));
  // Also fails when the sync write is absent, since its index is then -1.
  ASSERT_GT(sync, table);
  std::vector<std::string> gpioWrites;
  for (std::ptrdiff_t i = table + 1; i < sync; ++i) {
    // The value byte is left out of the prefix, because only two of its bits are fixed by this
    // test.
    if (StartsWithOpcode(commands[i], "02 00 01 FC 6C") || StartsWithOpcode(commands[i], "02 00 01 FC 6D")) {
      gpioWrites.push_back(commands[i]);
    }
  }
  EXPECT_EQ(extension_->MonitorLinesHeld, !c.companionPresent);
  if (c.companionPresent) {
    EXPECT_TRUE(gpioWrites.empty());
    return;
  }
  // Fatal, as both entries are indexed next. The enable write must come before the level write.
  ASSERT_EQ(gpioWrites.size(), 2u);
  EXPECT_TRUE(StartsWithOpcode(gpioWrites[0], "02 00 01 FC 6C"));
  EXPECT_TRUE(StartsWithOpcode(gpioWrites[1], "02 00 01 FC 6D"));
  const std::uint8_t enable = Bytes(gpioWrites[0]).back();
  const std::uint8_t level = Bytes(gpioWrites[1]).back();
  // 0x22 is bits 1 and 5 (0x02 + 0x20). Other bits are ignored: 0x2A passes, while 0x20 fails
  // because bit 1 is clear.
  EXPECT_EQ(enable & 0x22, 0x22);
  EXPECT_EQ(level & 0x22, 0x22);
}

INSTANTIATE_TEST_SUITE_P(Adapters, StartSequenceTest, ::testing::ValuesIn(kCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace usbdisp
