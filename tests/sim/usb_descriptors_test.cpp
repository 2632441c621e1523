/*
 * Checks the USB descriptor builders and the configuration parser by round trip and by fixed byte
 * offsets. A built configuration is parsed and compared with the description it came from, a
 * device descriptor is read byte by byte, and built configurations damaged in one way per case
 * must give no result. The cases share no state, so they can run in any order.
 */
#include "sim/usb_descriptors.h"

#include <gtest/gtest.h>

#include <functional>

#include "sim/little_endian.h"

namespace {

using sim::ConfigurationDescription;

// Adds interface 1 with one interrupt IN endpoint (0x84: bit 7 for IN, number 4), so the parser
// has to attach endpoints to the right one of two interfaces.
ConfigurationDescription TwoInterfaces() {
  ConfigurationDescription configuration = sim::AdapterLikeConfiguration(64);
  sim::InterfaceDescription second;
  second.number = 1;
  second.interfaceClass = 0x03;
  second.endpoints = {{0x84, sim::kUsbTransferTypeInterrupt, 8, 10}};
  configuration.interfaces.push_back(second);
  configuration.value = 2;
  return configuration;
}

TEST(UsbDescriptors, ParseReadsBackWhatWasBuilt) {
  const ConfigurationDescription built = TwoInterfaces();
  const std::vector<std::uint8_t> bytes = sim::BuildConfigurationDescriptor(built);
  // Bytes 2 and 3 hold the little-endian length of the header and the records after it together.
  EXPECT_EQ(sim::GetLe16(bytes.data() + 2), bytes.size());
  EXPECT_EQ(bytes[4], 2) << "bNumInterfaces";
  const auto parsed = sim::ParseConfigurationDescriptor(bytes);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->value, built.value);
  // Asserted, because the loop indexes the parsed list by positions of the built one.
  ASSERT_EQ(parsed->interfaces.size(), built.interfaces.size());
  for (std::size_t i = 0; i < built.interfaces.size(); ++i) {
    const auto& want = built.interfaces[i];
    const auto& got = parsed->interfaces[i];
    EXPECT_EQ(got.number, want.number);
    EXPECT_EQ(got.interfaceClass, want.interfaceClass);
    ASSERT_EQ(got.endpoints.size(), want.endpoints.size());
    for (std::size_t e = 0; e < want.endpoints.size(); ++e) {
      EXPECT_EQ(got.endpoints[e].address, want.endpoints[e].address);
      EXPECT_EQ(got.endpoints[e].attributes, want.endpoints[e].attributes);
      EXPECT_EQ(got.endpoints[e].maxPacketSize, want.endpoints[e].maxPacketSize);
      EXPECT_EQ(got.endpoints[e].interval, want.endpoints[e].interval);
    }
  }
}

TEST(UsbDescriptors, DeviceDescriptorFieldsSitAtTheirOffsets) {
  sim::DeviceDescription device;
  device.deviceClass = 0x42;
  device.vendorId = 0x1234;
  device.numConfigurations = 2;
  const auto bytes = sim::BuildDeviceDescriptor(device);
  ASSERT_EQ(bytes.size(), 18u);
  EXPECT_EQ(bytes[0], 18);
  EXPECT_EQ(bytes[1], 1);
  EXPECT_EQ(bytes[4], 0x42);
  EXPECT_EQ(sim::GetLe16(bytes.data() + 8), 0x1234);
  EXPECT_EQ(bytes[17], 2);
}

TEST(UsbDescriptors, ParseRefusesMalformedBytes) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  // The configuration header takes 9 bytes, so b[9] is the first interface record's length and b[9
  // + 4] its endpoint count. An endpoint record takes 7, so b[b.size() - 7] is the last one's
  // length.
  const Case cases[] = {
      {"total length past the bytes", [](auto& b) { sim::PutLe16(b.data() + 2, static_cast<std::uint16_t>(b.size() + 1)); }},
      {"total length below a header", [](auto& b) { sim::PutLe16(b.data() + 2, 8); }},
      {"zero record length", [](auto& b) { b[9] = 0; }},
      {"record running past the total", [](auto& b) { b[b.size() - 7] = 20; }},
      {"interface with an endpoint too few", [](auto& b) { b[9 + 4] = 4; }},
      {"endpoint before any interface", [](auto& b) { b[9 + 1] = 5; b[9] = 7; }},
      {"wrong header type", [](auto& b) { b[1] = 4; }},
      {"cut short", [](auto& b) { b.resize(5); }},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so the damages do not add up.
    std::vector<std::uint8_t> bytes = sim::BuildConfigurationDescriptor(sim::AdapterLikeConfiguration());
    c.damage(bytes);
    EXPECT_FALSE(sim::ParseConfigurationDescriptor(bytes)) << c.name;
  }
}

}  // namespace
