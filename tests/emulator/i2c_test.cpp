// I2C transactions driven the way the host drives them: every step is a
// register write or read of the bus master at 0xFCE0..0xFCE4.
#include <algorithm>

#include "tests/emulator/emulator_test_support.h"

namespace emu::test {
namespace {

constexpr uint16_t kData = 0xFCE3;
constexpr uint16_t kCommandStatus = 0xFCE4;
constexpr uint8_t kTransferInProgress = 0x02;
constexpr uint8_t kNoAcknowledge = 0x80;
constexpr uint8_t kRegisterDevice = 0xA2;
constexpr uint8_t kCompanion = 0xB6;

// A host-side bus master over the register commands, polling with a bound.
class Master {
 public:
  explicit Master(Adapter& a) : a_(a) {}
  void Init() {
    WriteReg(a_, 0xFCE0, 0x57);
    WriteReg(a_, 0xFCE1, 0x02);
    WriteReg(a_, 0xFCE2, 0x80);
  }
  // Returns true when the byte was acknowledged.
  bool Transmit(uint8_t command, uint8_t byte) {
    WriteReg(a_, kData, byte);
    WriteReg(a_, kCommandStatus, command);
    const uint8_t status = Poll();
    return (status & (kTransferInProgress | kNoAcknowledge)) == 0;
  }
  uint8_t Receive(uint8_t command) {
    WriteReg(a_, kCommandStatus, command);
    EXPECT_EQ(Poll() & kTransferInProgress, 0);
    return ReadReg(a_, kData);
  }
  void Stop() { WriteReg(a_, kCommandStatus, 0x40); }
  uint8_t Poll() {
    uint8_t status = ReadReg(a_, kCommandStatus);
    for (int i = 0; i < 10 && (status & kTransferInProgress); ++i) status = ReadReg(a_, kCommandStatus);
    return status;
  }

 private:
  Adapter& a_;
};

TEST(I2cBus, ProbeSeesThePresentCompanion) {
  Adapter adapter;
  Master bus(adapter);
  bus.Init();
  EXPECT_TRUE(bus.Transmit(0x90, kCompanion));
  const auto events = adapter.TakeEvents();
  EXPECT_NE(std::find(events.begin(), events.end(), "write 0xFCE4 = 0x90 (I2C start, address 0xB6 acknowledged)"),
            events.end());
}

TEST(I2cBus, ProbeOfAnAbsentCompanionReadsNoAcknowledge) {
  Adapter adapter(Options([&](AdapterOptions& o) { o.companionPresent = false; }));
  Master bus(adapter);
  bus.Init();
  EXPECT_FALSE(bus.Transmit(0x90, kCompanion));
  EXPECT_EQ(adapter.Register(kCommandStatus) & kNoAcknowledge, kNoAcknowledge);
  EXPECT_EQ(adapter.GetCounters().i2cNoAcknowledge, 1u);
  EXPECT_TRUE(adapter.I2cDeviceMemory(kCompanion).empty());
  // The register device is still there.
  EXPECT_TRUE(bus.Transmit(0x90, kRegisterDevice));
}

TEST(I2cBus, BlockWriteThenBlockReadRoundTrips) {
  Adapter adapter;
  Master bus(adapter);
  bus.Init();
  // Registers 3, 4, 5 one by one, then an 8-byte burst at 6 (the host's head and burst shape).
  for (uint8_t r = 3; r < 6; ++r) {
    ASSERT_TRUE(bus.Transmit(0x90, kRegisterDevice));
    bus.Transmit(0x10, r);
    bus.Transmit(0x50, static_cast<uint8_t>(0xA0 + r));
  }
  ASSERT_TRUE(bus.Transmit(0x90, kRegisterDevice));
  bus.Transmit(0x10, 6);
  for (uint8_t i = 0; i < 8; ++i) EXPECT_TRUE(bus.Transmit(0x10, static_cast<uint8_t>(0xA6 + i)));
  bus.Stop();

  const Bytes memory = adapter.I2cDeviceMemory(kRegisterDevice);
  ASSERT_EQ(memory.size(), 256u);
  for (uint8_t r = 3; r < 14; ++r) EXPECT_EQ(memory[r], 0xA0 + r) << int(r);
  EXPECT_EQ(memory[14], 0);

  // Read 11 bytes from register 3: address, register, repeated start for reading.
  ASSERT_TRUE(bus.Transmit(0x90, kRegisterDevice));
  bus.Transmit(0x10, 3);
  ASSERT_TRUE(bus.Transmit(0x90, kRegisterDevice | 1));
  for (uint8_t r = 3; r < 13; ++r) EXPECT_EQ(bus.Receive(0x20), 0xA0 + r);
  EXPECT_EQ(bus.Receive(0x68), 0xA0 + 13);
  EXPECT_EQ(adapter.GetCounters().protocolErrors, 0u);
}

TEST(I2cBus, RawCommandReadReceivesRightAfterItsCommandBytes) {
  Adapter adapter;
  Master bus(adapter);
  bus.Init();
  // Header A2 10 55 03: register 0x10, then 0x55 and 0x03 land at 0x10 and 0x11.
  ASSERT_TRUE(bus.Transmit(0x90, kRegisterDevice));
  ASSERT_TRUE(bus.Transmit(0x10, 0x10));
  ASSERT_TRUE(bus.Transmit(0x10, 0x55));
  ASSERT_TRUE(bus.Transmit(0x10, 0x03));
  EXPECT_EQ(bus.Receive(0x20), 0x00);  // register 0x12
  bus.Receive(0x20);
  bus.Receive(0x68);
  const Bytes memory = adapter.I2cDeviceMemory(kRegisterDevice);
  EXPECT_EQ(memory[0x10], 0x55);
  EXPECT_EQ(memory[0x11], 0x03);
}

TEST(I2cBus, ReceiveWithNobodyAddressedReadsTheIdleBus) {
  Adapter adapter;
  Master bus(adapter);
  bus.Init();
  EXPECT_FALSE(bus.Transmit(0x90, 0x40));
  EXPECT_EQ(bus.Receive(0x68), 0xFF);
}

TEST(I2cBus, BusyReadsShowTransferInProgressFirst) {
  Adapter adapter(Options([&](AdapterOptions& o) { o.i2cBusyReads = 3; }));
  Master bus(adapter);
  bus.Init();
  WriteReg(adapter, kData, kRegisterDevice);
  WriteReg(adapter, kCommandStatus, 0x90);
  EXPECT_EQ(adapter.Register(kCommandStatus), kTransferInProgress);  // inspection does not count down
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadReg(adapter, kCommandStatus), kTransferInProgress) << i;
  EXPECT_EQ(ReadReg(adapter, kCommandStatus), 0x00);
}

TEST(I2cBus, CommandsWhileDisabledAreCountedAndIgnored) {
  Adapter adapter;
  WriteReg(adapter, kData, kCompanion);
  WriteReg(adapter, kCommandStatus, 0x90);
  EXPECT_EQ(adapter.GetCounters().faults[static_cast<size_t>(Fault::I2cDisabled)], 1u);
  EXPECT_EQ(adapter.GetCounters().i2cTransfers, 0u);
}

}  // namespace
}  // namespace emu::test
