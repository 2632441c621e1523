// The monitor routines against the adapter emulator: its monitor's EDID, the
// register device and the companion device on its I2C bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "emulator/edid.h"
#include "emulator/i2c_bus.h"
#include "monitor/edid.h"
#include "monitor/i2c_bus.h"
#include "monitor/i2c_commands.h"
#include "monitor/i2c_transfers.h"
#include "sim/emulator_device.h"
#include "tests/monitor/edid_blocks.h"
#include "tests/monitor/monitor_fixture.h"

namespace usbdisp::test {
namespace {

constexpr std::uint16_t kGpioEnable = 0xFC6C;
constexpr std::uint16_t kGpioLevel = 0xFC6D;
// Bits 1 and 5, tested in both the enable and the level register.
constexpr std::uint8_t kMonitorLines = 0x22;

// Stacks the emulated adapter, its USB device model and the driver's device, each built on the one
// before. Start is called by the test and not by SetUp, because the options have to be chosen
// before the adapter exists.
class EmulatedFixture : public HostFixture {
 protected:
  void Start(emu::AdapterOptions options) {
    adapter_ = std::make_unique<emu::Adapter>(std::move(options));
    model_ = std::make_unique<sim::EmulatorDevice>(*adapter_);
    device_ = std::make_unique<BusDevice>(*model_);
    ASSERT_TRUE(device_->Ready());
  }
  // Destroys in the reverse of Start's order, since the driver's teardown still talks to the
  // model. Calling it again on empty pointers does nothing, so a test may stop early and leave
  // TearDown to repeat it.
  void Stop() {
    device_.reset();
    model_.reset();
    adapter_.reset();
  }
  void TearDown() override {
    // The device has to be gone before the base class checks that no pool is in use.
    Stop();
    HostFixture::TearDown();
  }
  DeviceExtension* Ext() const { return device_->Extension(); }
  emu::Adapter& Adapter() { return *adapter_; }

  // Runs an I2C transaction the way the control codes do: mutex, init, body.
  template <typename Body>
  bool OnBus(Body body) {
    EXPECT_EQ(plat::WaitForMutex(&Ext()->DeviceMutex, plat::kWaitForever), plat::kStatusSuccess);
    // A failed init is recorded but does not return, so the mutex is released on this path too.
    // The result is the body's alone.
    EXPECT_TRUE(I2cInit(Ext()));
    const bool result = body();
    plat::ReleaseMutex(&Ext()->DeviceMutex);
    return result;
  }

  std::unique_ptr<emu::Adapter> adapter_;
  std::unique_ptr<sim::EmulatorDevice> model_;
  std::unique_ptr<BusDevice> device_;
};

TEST_F(EmulatedFixture, RefreshReadsTheEmulatedMonitorAndItsName) {
  Start({});
  ASSERT_TRUE(RefreshEdid(Ext()));
  const auto builtIn = emu::BuiltInEdid();
  EXPECT_TRUE(std::equal(builtIn.begin(), builtIn.end(), std::begin(Ext()->EdidBlock)));
  NameBytes name{};
  std::copy(std::begin(Ext()->MonitorName), std::end(Ext()->MonitorName), name.begin());
  // NameOf pads with zeros to 16 bytes, so the four bytes after the 12 characters are compared as
  // well.
  EXPECT_EQ(name, NameOf("Emulated LCD"));
  // Raised for the read and lowered after it.
  EXPECT_EQ(Adapter().Register(kGpioEnable) & kMonitorLines, kMonitorLines);
  // Only the levels drop after the read; the enable bits checked above stay set.
  EXPECT_EQ(Adapter().Register(kGpioLevel) & kMonitorLines, 0);
  EXPECT_EQ(Adapter().GetCounters().protocolErrors, 0u);
}

TEST_F(EmulatedFixture, MonitorWithoutEdidGetsDefaultName) {
  emu::AdapterOptions options;
  options.monitorPresent = false;
  Start(options);
  // A missing EDID is not a failure here: the refresh returns true and a default name is stored.
  // The comparison is exact, including the capital K.
  EXPECT_TRUE(RefreshEdid(Ext()));
  NameBytes name{};
  std::copy(std::begin(Ext()->MonitorName), std::end(Ext()->MonitorName), name.begin());
  EXPECT_EQ(name, NameOf("UnKnown Monitor"));
}

TEST_F(EmulatedFixture, BlockWriteThenBlockReadRoundTripsOnRegisterDevice) {
  emu::AdapterOptions options;
  options.i2cBusyReads = 3;  // every transfer is polled a few times
  Start(options);
  std::vector<std::uint8_t> bytes(20);
  // Gives 0x40, 0x43 and so on up to 0x79: all different and none zero, so a shifted, lost or
  // repeated byte shows up.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x40 + i * 3);
  ASSERT_TRUE(OnBus([&] {
    return I2cWriteBlock(Ext(), emu::kRegisterDeviceAddress, 3, static_cast<std::uint16_t>(bytes.size()), bytes.data());
  }));
  // Looks at the device's memory directly, so that equal offset errors in the write and read
  // routines cannot cancel out.
  const std::vector<std::uint8_t> memory = Adapter().I2cDeviceMemory(emu::kRegisterDeviceAddress);
  ASSERT_EQ(memory.size(), 256u);
  EXPECT_EQ(std::vector<std::uint8_t>(memory.begin() + 3, memory.begin() + 23), bytes);
  // The 20 bytes fill registers 3 to 22; the neighbours on both sides must still be zero.
  EXPECT_EQ(memory[2], 0);
  EXPECT_EQ(memory[23], 0);

  std::vector<std::uint8_t> readBack(bytes.size(), 0);
  ASSERT_TRUE(OnBus([&] {
    return I2cReadBlock(Ext(), emu::kRegisterDeviceAddress, 3, static_cast<std::uint32_t>(readBack.size()),
                        readBack.data());
  }));
  EXPECT_EQ(readBack, bytes);
  EXPECT_EQ(Adapter().GetCounters().protocolErrors, 0u);
}

TEST_F(EmulatedFixture, SingleRegisterWriteLandsOnDevice) {
  Start({});
  ASSERT_TRUE(OnBus([&] { return I2cWriteRegister(Ext(), emu::kRegisterDeviceAddress, 0x80, 0x5A); }));
  EXPECT_EQ(Adapter().I2cDeviceMemory(emu::kRegisterDeviceAddress).at(0x80), 0x5A);
}

TEST_F(EmulatedFixture, RawCommandReadOfCountZeroReturns256Bytes) {
  Start({});
  std::vector<std::uint8_t> bytes(256);
  // Register i holds 255 - i, so every register has its own value and a read from a wrong start
  // cannot match.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(255 - i);
  ASSERT_TRUE(OnBus([&] {
    return I2cWriteBlock(Ext(), emu::kRegisterDeviceAddress, 0, static_cast<std::uint16_t>(bytes.size()), bytes.data());
  }));
  // The header's first byte sets the device's pointer to 0x10; the next two
  // are written from there on; the 256 bytes are read from 0x12 on, wrapping.
  const std::uint8_t header[4] = {emu::kRegisterDeviceAddress, 0x10, 0xAB, 0x00};
  std::vector<std::uint8_t> out(256, 0);
  // Called outside OnBus: the test neither holds the mutex nor runs I2cInit around this routine.
  ASSERT_TRUE(I2cCommandRead(Ext(), header, out.data()));
  // Taken after the command, because its header bytes have replaced 0xEF and 0xEE at 0x10 and
  // 0x11.
  const std::vector<std::uint8_t> memory = Adapter().I2cDeviceMemory(emu::kRegisterDeviceAddress);
  EXPECT_EQ(memory[0x10], 0xAB);
  EXPECT_EQ(memory[0x11], 0x00);
  std::vector<std::uint8_t> expected(256);
  // Index 237 is register 0xFF, index 238 wraps to register 0, and the last index, 255, ends at
  // 0x11.
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = memory[(0x12 + i) % 256];
  EXPECT_EQ(out, expected);
}

TEST_F(EmulatedFixture, CompanionProbeSeesPresentAndAbsent) {
  struct Case {
    const char* name;
    bool present;
  };
  for (const Case& c : {Case{"Present", true}, Case{"Absent", false}}) {
    SCOPED_TRACE(c.name);
    emu::AdapterOptions options;
    options.companionPresent = c.present;
    Start(options);
    EXPECT_EQ(ProbeCompanionDevice(Ext()), c.present);
    EXPECT_EQ(Adapter().GetCounters().protocolErrors, 0u);
    // The next Start assigns adapter_ first, which would destroy the old adapter while the old
    // model and device still stood on it.
    Stop();
  }
}

}  // namespace
}  // namespace usbdisp::test
