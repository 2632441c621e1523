// Each adapter on the machine is a stack of its own under the one driver:
// its own bus port and address, physical and function device, power
// requests and capture.
#include <gtest/gtest.h>

#include <sstream>

#include "device/device_extension.h"
#include "platform/host/host.h"
#include "sim/emulator_device.h"
#include "sim/pcap_writer.h"
#include "tests/support/machine_harness.h"

namespace usbdisp::testing {
namespace {

constexpr std::size_t kAdapters = 3;

struct Plugged {
  emu::Adapter adapter;
  sim::EmulatorDevice device{adapter};
};

std::u16string InterfaceNameOf(sim::Machine& machine) {
  const plat::UnicodeString& name = ExtensionOf(machine.FunctionDevice())->InterfaceName;
  return {name.Buffer, name.Length / sizeof(char16_t)};
}

TEST(AdapterStacks, EachAdapterHasItsOwnPortStackCaptureAndPowerRequests) {
  std::vector<std::unique_ptr<Plugged>> plugged;
  for (std::size_t k = 0; k < kAdapters; ++k) plugged.push_back(std::make_unique<Plugged>());
  HarnessOptions options = DriverOnly();
  MachineHarness harness(plugged[0]->device, options);
  sim::Machine& first = harness.Machine();
  for (std::size_t k = 1; k < kAdapters; ++k) first.AddAdapter(plugged[k]->device);
  ASSERT_EQ(first.AdapterCount(), kAdapters);

  std::vector<std::ostringstream> captures(kAdapters);
  std::vector<std::unique_ptr<sim::PcapWriter>> writers;
  for (std::size_t k = 0; k < kAdapters; ++k) {
    sim::Machine& machine = first.Adapter(k);
    writers.push_back(std::make_unique<sim::PcapWriter>(captures[k], sim::PcapOptionsFor(machine.Bus().Options())));
    machine.Bus().AddObserver(writers.back().get());
  }
  for (std::size_t k = 0; k < kAdapters; ++k) ASSERT_EQ(first.Adapter(k).Boot(), plat::kStatusSuccess);

  for (std::size_t k = 0; k < kAdapters; ++k) {
    sim::Machine& machine = first.Adapter(k);
    EXPECT_EQ(machine.Bus().Options().deviceAddress, k + 1) << "the next address on the bus";
    EXPECT_EQ(machine.FunctionDriver(), first.FunctionDriver());
    ASSERT_NE(machine.FunctionDevice(), nullptr);
    EXPECT_EQ(plat::host::LowerDeviceOf(machine.FunctionDevice()), machine.PhysicalDevice());
    EXPECT_EQ(ExtensionOf(machine.FunctionDevice())->PhysicalDeviceObject, machine.PhysicalDevice());
    for (std::size_t other = 0; other < k; ++other) {
      EXPECT_NE(machine.PhysicalDevice(), first.Adapter(other).PhysicalDevice());
      EXPECT_NE(machine.FunctionDevice(), first.Adapter(other).FunctionDevice());
      // A tool finds each adapter by an interface name of its own.
      EXPECT_NE(InterfaceNameOf(machine), InterfaceNameOf(first.Adapter(other)));
    }
  }

  // The first record of each capture: the device descriptor read, submitted
  // to that adapter's address.
  for (std::size_t k = 0; k < kAdapters; ++k) {
    first.Adapter(k).Bus().RemoveObserver(writers[k].get());
    const std::string bytes = captures[k].str();
    constexpr std::size_t kFirstPacket = 24 + 16;  // file header, record header
    ASSERT_GE(bytes.size(), kFirstPacket + 28);
    const std::vector<std::uint8_t> header(bytes.begin() + kFirstPacket, bytes.begin() + kFirstPacket + 28);
    const std::vector<std::uint8_t> expected = {
        0x1C, 0x00,                                      // header length: control
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // the bus's first URB
        0x00, 0x00, 0x00, 0x00,                          // no status on submission
        0x0B, 0x00,                                      // get descriptor from device
        0x00,                                            // submission
        0x01, 0x00,                                      // bus 1
        static_cast<std::uint8_t>(k + 1), 0x00,          // the adapter's address
        0x80, 0x02,                                      // endpoint 0 in, control
        0x08, 0x00, 0x00, 0x00,                          // the setup packet
        0x00};                                           // setup stage
    EXPECT_EQ(header, expected) << "adapter " << k;
  }

  // The system sleeps: the driver of each stack asks for D3 on its own
  // physical device, and each bus ends in D3; waking brings each to D0.
  const sim::RequestResult asleep = first.SetSystemPowerOfAll(plat::kPowerSystemSleeping3);
  ASSERT_TRUE(asleep.completed);
  EXPECT_EQ(asleep.status, plat::kStatusSuccess);
  for (std::size_t k = 0; k < kAdapters; ++k) {
    EXPECT_EQ(first.Adapter(k).Bus().DevicePowerState(), plat::kPowerDeviceD3) << "adapter " << k;
  }
  ASSERT_TRUE(first.Power().WaitForServed(kAdapters, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  const sim::RequestResult awake = first.SetSystemPowerOfAll(plat::kPowerSystemWorking);
  ASSERT_TRUE(awake.completed);
  EXPECT_EQ(awake.status, plat::kStatusSuccess);
  for (std::size_t k = 0; k < kAdapters; ++k) {
    EXPECT_EQ(first.Adapter(k).Bus().DevicePowerState(), plat::kPowerDeviceD0) << "adapter " << k;
  }

  // Removal of the middle one leaves the others started; the driver
  // unloads clean once all are gone.
  EXPECT_TRUE(first.Adapter(1).Remove().completed);
  EXPECT_EQ(first.Adapter(1).FunctionDevice(), nullptr);
  EXPECT_NE(first.Adapter(0).FunctionDevice(), nullptr);
  EXPECT_NE(first.Adapter(2).FunctionDevice(), nullptr);
  EXPECT_TRUE(first.Adapter(2).Remove().completed);
  harness.Shutdown();
}

}  // namespace
}  // namespace usbdisp::testing
