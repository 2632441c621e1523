// The monitor routines on a driver started by the simulated machine on the
// adapter emulator, with and without the companion device.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "device/device_extension.h"
#include "emulator/adapter.h"
#include "emulator/edid.h"
#include "emulator/i2c_bus.h"
#include "monitor/edid.h"
#include "monitor/i2c_bus.h"
#include "monitor/i2c_commands.h"
#include "monitor/i2c_transfers.h"
#include "platform/host/host.h"
#include "sim/emulator_device.h"
#include "sim/machine.h"
#include "tests/monitor/edid_blocks.h"
#include "tests/monitor/monitor_fixture.h"
#include "tests/support/machine_harness.h"

namespace usbdisp::test {
namespace {

using usbdisp::testing::DriverOnly;
using usbdisp::testing::MachineHarness;

constexpr std::uint16_t kGpioLevel = 0xFC6D;
constexpr std::uint8_t kMonitorLines = 0x22;

// Runs each test on a fully booted driver, once with the companion device (parameter true) and
// once without. The boot has already produced bus traffic and device state by the time a test body
// begins.
class StartedDriverTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    emu::AdapterOptions adapterOptions;
    adapterOptions.companionPresent = GetParam();
    adapter_ = std::make_unique<emu::Adapter>(adapterOptions);
    device_ = std::make_unique<sim::EmulatorDevice>(*adapter_);
    harness_ = std::make_unique<MachineHarness>(*device_, DriverOnly(kFastClock));
    machine_ = &harness_->Machine();
    ASSERT_EQ(harness_->Boot(), plat::kStatusSuccess);
    // Borrowed from the harness, like machine_; neither pointer may be used once harness_ is
    // reset.
    extension_ = harness_->Extension();
  }
  // The harness goes first because its machine runs on device_. The model and the adapter follow
  // with the fixture, in reverse order of declaration.
  void TearDown() override { harness_.reset(); }

  std::unique_ptr<emu::Adapter> adapter_;
  std::unique_ptr<sim::EmulatorDevice> device_;
  std::unique_ptr<MachineHarness> harness_;
  sim::Machine* machine_ = nullptr;  // the harness's machine
  DeviceExtension* extension_ = nullptr;
};

TEST_P(StartedDriverTest, CompanionDecidesWhetherMonitorLinesAreHeld) {
  const bool present = GetParam();
  EXPECT_EQ(ProbeCompanionDevice(extension_), present);
  // The flag is the opposite of the probe's answer: the lines are held only when no companion is
  // found.
  EXPECT_EQ(extension_->MonitorLinesHeld, !present);
  // Held lines stay high through a refresh; otherwise they end low.
  ASSERT_TRUE(RefreshEdid(extension_));
  EXPECT_EQ(adapter_->Register(kGpioLevel) & kMonitorLines, present ? 0 : kMonitorLines);
  EXPECT_STREQ(reinterpret_cast<const char*>(extension_->MonitorName), "Emulated LCD");
  EXPECT_EQ(adapter_->GetCounters().protocolErrors, 0u);
}

TEST_P(StartedDriverTest, QueryAfterWindowRereadsTheEmulatedMonitor) {
  const auto builtIn = emu::BuiltInEdid();
  // Waits 2.1 s of platform time, which is about 105 ms of real time at a clock scale of 20.
  // Multiplying before dividing keeps the tenth of a second in integer arithmetic.
  ASSERT_TRUE(WaitForPlatformTime(plat::host::Now100ns() + 21 * plat::kHundredNsPerSecond / 10));
  // Cleared after the wait, so the count at the end covers the query and not the boot.
  machine_->Bus().ClearTransfers();
  EdidBytes out{};
  ASSERT_EQ(plat::WaitForMutex(&extension_->DeviceMutex, plat::kWaitForever), plat::kStatusSuccess);
  const bool read = QueryEdid(extension_, out.data());
  plat::ReleaseMutex(&extension_->DeviceMutex);
  EXPECT_TRUE(read);
  EXPECT_TRUE(std::equal(builtIn.begin(), builtIn.end(), out.begin()));
  // Matching bytes alone could come from a block stored earlier; traffic on the bus shows that the
  // monitor was read again.
  EXPECT_GT(machine_->Bus().TransferCount(), 0u);
}

TEST_P(StartedDriverTest, BlockWriteThenReadRoundTrips) {
  std::vector<std::uint8_t> bytes(12);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x90 + i);
  std::vector<std::uint8_t> readBack(bytes.size(), 0);
  ASSERT_EQ(plat::WaitForMutex(&extension_->DeviceMutex, plat::kWaitForever), plat::kStatusSuccess);
  // No ASSERT is used between taking and releasing the mutex, since it would return with the mutex
  // still held. The results are kept and checked after the release.
  EXPECT_TRUE(I2cInit(extension_));
  const bool written = I2cWriteBlock(extension_, emu::kRegisterDeviceAddress, 0x41,
                                     static_cast<std::uint16_t>(bytes.size()), bytes.data());
  // Runs under the same lock and the same init as the write. The buffer starts as zeros and the
  // written values are 0x90 to 0x9B, so a read that delivers nothing fails the comparison.
  const bool read = I2cReadBlock(extension_, emu::kRegisterDeviceAddress, 0x41,
                                 static_cast<std::uint32_t>(readBack.size()), readBack.data());
  plat::ReleaseMutex(&extension_->DeviceMutex);
  EXPECT_TRUE(written);
  EXPECT_TRUE(read);
  EXPECT_EQ(readBack, bytes);
}

INSTANTIATE_TEST_SUITE_P(Companion, StartedDriverTest, ::testing::Values(true, false),
                         [](const auto& testInfo) { return std::string(testInfo.param ? "Present" : "Absent"); });

}  // namespace
}  // namespace usbdisp::test
