// The adapter emulator on the bus: descriptors, a register written and read
// back through bulk transfers, and the adapter's words in the records.
#include "sim/emulator_device.h"

#include <gtest/gtest.h>

#include "emulator/protocol.h"
#include "platform/host/host.h"
#include "sim/usb_bus.h"
#include "urb_client.h"

namespace simtest {
namespace {

namespace proto = emu::protocol;

// Drives the emulated adapter through the simulated bus: a register is written with one bulk OUT
// packet, then read back by a second packet on the command endpoint followed by an IN on the reply
// endpoint. Each step builds on the one before it, so setup and submissions are asserted while the
// values they yield are only expected.
TEST(BusEmulator, RegisterWriteAndReadBackTravelThroughTheBus) {
  plat::host::ResetHost();
  emu::Adapter adapter;
  sim::EmulatorDevice device(adapter);
  {
    sim::UsbBus bus(device);
    Configured configured(bus.PhysicalDevice());
    ASSERT_EQ(configured.Status(), plat::kStatusSuccess);
    for (std::uint8_t endpoint : {proto::kCommandEndpoint, proto::kReplyEndpoint, proto::kDataEndpoint}) {
      EXPECT_NE(configured.Pipe(endpoint), nullptr) << int{endpoint};
    }
    EXPECT_EQ(configured.Descriptor(), adapter.ConfigurationDescriptor(0));

    constexpr std::uint16_t kRegister = 0xFB10;
    constexpr std::uint8_t kValue = 0x5A;
    // The register address goes high byte first here, 0xFB then 0x10, while the read packet below
    // carries it low byte first, 0x10 then 0xFB.
    std::uint8_t write[proto::kRegisterWriteLength] = {proto::kOpRegisterWrite, proto::kRegisterWriteByte1,
                                                       proto::kRegisterWriteByte2, kRegister >> 8, kRegister & 0xFF,
                                                       kValue};
    auto send = BulkUrb(configured.Pipe(proto::kCommandEndpoint), false, write, sizeof write);
    ASSERT_EQ(SubmitAndWait(bus.PhysicalDevice(), send.get()), plat::kStatusSuccess);
    EXPECT_EQ(adapter.Register(kRegister), kValue);

    std::uint8_t read[proto::kRegisterReadLength] = {proto::kOpRegisterRead, kRegister & 0xFF, kRegister >> 8};
    send = BulkUrb(configured.Pipe(proto::kCommandEndpoint), false, read, sizeof read);
    ASSERT_EQ(SubmitAndWait(bus.PhysicalDevice(), send.get()), plat::kStatusSuccess);
    std::uint8_t reply = 0;
    auto receive = BulkUrb(configured.Pipe(proto::kReplyEndpoint), true, &reply, 1);
    ASSERT_EQ(SubmitAndWait(bus.PhysicalDevice(), receive.get()), plat::kStatusSuccess);
    EXPECT_EQ(receive->TransferBufferLength, 1u);
    EXPECT_EQ(reply, kValue);

    const auto records = bus.Transfers();
    ASSERT_GE(records.size(), 3u);
    // The last three submissions were the write, the read request and the reply, so size minus 3
    // picks the register write whatever was recorded earlier.
    EXPECT_FALSE(records[records.size() - 3].events.empty()) << "the adapter says what it made of the packet";
  }
  // Checked outside the inner scope, because the bus, the pipes and the URBs give up their memory
  // only when that scope ends.
  EXPECT_EQ(plat::host::PoolBlocksInUse(), 0u);
}

}  // namespace
}  // namespace simtest
