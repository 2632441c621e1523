// The answers both bus servers give from the adapter's descriptors: which
// descriptor a read returns, and which configuration a selection names, by
// value and only as the device's own bytes.
#include "emulator/usb_configuration.h"

#include <gtest/gtest.h>

#include <functional>

#include "emulator/adapter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The tests below rely on this layout: index 0 holds the idle configuration with value 1, index 1
// the working one with value 2.
emu::Adapter TwoConfigurationAdapter() {
  emu::AdapterOptions options;
  options.twoConfigurations = true;
  return emu::Adapter(options);
}

// An empty answer stands for a stall. The index picks among configurations but makes no difference
// for the device descriptor, hence the row with index 7.
TEST(UsbRequestAnswers, DescriptorReadsAnswerByTypeAndIndexAndStallOtherwise) {
  emu::Adapter adapter = TwoConfigurationAdapter();
  struct Case {
    const char* name;
    std::uint8_t type;
    std::uint8_t index;
    Bytes expected;
  };
  // Expected bytes come from the adapter itself, so the rows check which descriptor is chosen, not
  // its contents. Configuration indexes count from 0, so index 2 is the first one past the end.
  const Case cases[] = {
      {"device", emu::kUsbDeviceDescriptorType, 0, adapter.DeviceDescriptor()},
      {"device, any index", emu::kUsbDeviceDescriptorType, 7, adapter.DeviceDescriptor()},
      {"idle configuration", emu::kUsbConfigurationDescriptorType, 0, adapter.ConfigurationDescriptor(0)},
      {"working configuration", emu::kUsbConfigurationDescriptorType, 1, adapter.ConfigurationDescriptor(1)},
      {"configuration the device lacks", emu::kUsbConfigurationDescriptorType, 2, {}},
      {"string descriptor", 3, 0, {}},
      {"interface descriptor", emu::kUsbInterfaceDescriptorType, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(emu::DescriptorAnswer(adapter, c.type, c.index), c.expected) << c.name;
  }
}

TEST(UsbRequestAnswers, SelectionNamesTheDevicesOwnConfigurationByValue) {
  emu::Adapter adapter = TwoConfigurationAdapter();
  const Bytes working = adapter.ConfigurationDescriptor(1);
  struct Case {
    const char* name;
    // Edits a copy of the working configuration in place; the idle row replaces it whole.
    std::function<void(Bytes&)> change;
    std::optional<std::uint8_t> selected;  // the value selected; nullopt: refused
  };
  // Offsets follow the standard layouts: byte 2 is the low byte of the total length, byte 8 the
  // power figure. An endpoint descriptor has 7 bytes with its address at offset 2, so size - 5 is
  // the address of the last one, and flipping bit 0 turns 0x03 into 0x02.
  const Case cases[] = {
      {"the working configuration (value 2, index 1)", [](Bytes&) {}, 2},
      {"the idle one (value 1, index 0)", [&](Bytes& b) { b = adapter.ConfigurationDescriptor(0); }, 1},
      {"a value the device lacks", [](Bytes& b) { b[emu::kUsbConfigurationValueOffset] = 3; }, std::nullopt},
      {"a changed power figure", [](Bytes& b) { b[8] ^= 1; }, std::nullopt},
      {"a changed address of the last endpoint", [](Bytes& b) { b[b.size() - 5] ^= 0x01; }, std::nullopt},
      {"a longer total length", [](Bytes& b) { b[2] += 7; b.resize(b.size() + 7); }, std::nullopt},
      {"a short header length", [](Bytes& b) { b[0] = 8; }, std::nullopt},
      {"another descriptor type", [](Bytes& b) { b[1] = emu::kUsbInterfaceDescriptorType; }, std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row, so one row's change does not carry into the next.
    Bytes given = working;
    c.change(given);
    // Only a pointer is passed, without a size. That is why the longer-length row also grows the
    // buffer by the 7 bytes it claims.
    const auto selected = emu::SelectedConfiguration(adapter, given.data());
    // Must be an ASSERT: once both sides agree, c.selected can be dereferenced below whenever
    // selected holds a value.
    ASSERT_EQ(selected.has_value(), c.selected.has_value()) << c.name;
    if (selected) {
      EXPECT_EQ(selected->value, *c.selected) << c.name;
    }
  }
}

TEST(UsbRequestAnswers, TheWorkingInterfaceReportsItsPipesAsABusDoes) {
  emu::Adapter adapter = TwoConfigurationAdapter();
  const Bytes working = adapter.ConfigurationDescriptor(1);
  const auto configuration = emu::SelectedConfiguration(adapter, working.data());
  ASSERT_TRUE(configuration);
  EXPECT_EQ(emu::FindInterface(*configuration, 0, 1), nullptr) << "no alternate setting 1";
  EXPECT_EQ(emu::FindInterface(*configuration, 1, 0), nullptr) << "no interface 1";
  const emu::InterfaceDescription* interface = emu::FindInterface(*configuration, 0, 0);
  ASSERT_NE(interface, nullptr);
  EXPECT_EQ(interface->interfaceClass, 0xFF);
  struct Pipe {
    std::uint8_t address;
    std::uint8_t type;
    std::uint16_t maxPacketSize;
    // Lets the two vectors be compared whole, so order and number of pipes count too.
    bool operator==(const Pipe&) const = default;
  };
  std::vector<Pipe> pipes;
  for (const emu::EndpointDescription& e : interface->endpoints) {
    pipes.push_back({e.address, emu::PipeType(e), emu::PipeMaxPacketSize(e)});
  }
  // Bit 7 of an address gives the direction: 0x81 is IN, 0x02 and 0x03 are OUT.
  const std::vector<Pipe> expected = {{0x81, emu::kUsbTransferTypeBulk, 512},
                                      {0x02, emu::kUsbTransferTypeBulk, 512},
                                      {0x03, emu::kUsbTransferTypeBulk, 512}};
  EXPECT_EQ(pipes, expected);
}

TEST(UsbRequestAnswers, PipesDropTheEndpointsExtraBits) {
  // A high-bandwidth isochronous endpoint: sync bits in the attributes and
  // two extra transactions per microframe above the packet size.
  const emu::EndpointDescription endpoint{0x85, 0x05, 0x1400, 1};
  // The type is the low two bits: 0x05 & 0x03 = 1, isochronous.
  EXPECT_EQ(emu::PipeType(endpoint), emu::kUsbTransferTypeIsochronous);
  // The size is bits 0 to 10: 0x1400 & 0x7FF = 0x400, while bits 11 and 12 hold the 2 extra
  // transactions.
  EXPECT_EQ(emu::PipeMaxPacketSize(endpoint), 0x400);
}

}  // namespace
