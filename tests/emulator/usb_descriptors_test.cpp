// Device and configuration descriptors under each option, checked as USB 2.0
// byte images, and transfers to endpoints the interface lacks.
#include "tests/emulator/emulator_test_support.h"

namespace emu::test {
namespace {

struct Endpoint {
  uint8_t address;
  uint8_t attributes;
  uint16_t maxPacket;
};

// Walks a configuration descriptor, checking every bLength and the total.
std::vector<Endpoint> ParseEndpoints(const Bytes& config) {
  // The checks here are EXPECT, because ASSERT needs a function returning void. Where going on
  // would read out of bounds, the code returns or breaks itself.
  std::vector<Endpoint> endpoints;
  EXPECT_GE(config.size(), 9u);
  if (config.size() < 9) return endpoints;
  EXPECT_EQ(config[0], 9);
  EXPECT_EQ(config[1], 2);
  // The total length is little-endian and covers all descriptors: 9 + 9 + 3 * 7 = 39 with three
  // endpoints.
  EXPECT_EQ(config[2] | (config[3] << 8), static_cast<int>(config.size()));
  EXPECT_EQ(config[4], 1);  // one interface
  size_t offset = 0;
  unsigned interfaces = 0;
  unsigned declaredEndpoints = 0;
  while (offset < config.size()) {
    const uint8_t length = config[offset];
    EXPECT_GE(length, 2);
    // A zero length would keep the loop in place forever, and a length past the end would read
    // outside the vector.
    if (length < 2 || offset + length > config.size()) {
      ADD_FAILURE() << "descriptor at " << offset << " runs past the end";
      break;
    }
    const uint8_t type = config[offset + 1];
    // Type 4 is an interface and type 5 an endpoint; any other type is stepped over by its length.
    if (type == 4) {
      EXPECT_EQ(length, 9);
      ++interfaces;
      // The announced number is kept and compared with the endpoints found once the walk is over.
      declaredEndpoints = config[offset + 4];
      EXPECT_EQ(config[offset + 5], 0xFF);
    } else if (type == 5) {
      EXPECT_EQ(length, 7);
      endpoints.push_back({config[offset + 2], config[offset + 3],
                           static_cast<uint16_t>(config[offset + 4] | (config[offset + 5] << 8))});
    }
    offset += length;
  }
  EXPECT_EQ(offset, config.size());
  EXPECT_EQ(interfaces, 1u);
  EXPECT_EQ(declaredEndpoints, endpoints.size());
  return endpoints;
}

// One set of options and the descriptor values it must produce. Endpoints are compared in order,
// so the list must follow the descriptor's order.
struct DescriptorCase {
  const char* name;
  AdapterOptions options;
  uint8_t deviceClass;
  uint8_t configurations;
  uint16_t maxPacket;
  std::vector<uint8_t> endpoints;  // of the working configuration
};

class Descriptors : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(Descriptors, AreValidAndFollowTheOptions) {
  const DescriptorCase& c = GetParam();
  Adapter adapter(c.options);
  const Bytes device = adapter.DeviceDescriptor();
  // An ASSERT, since the checks below index up to byte 17.
  ASSERT_EQ(device.size(), 18u);
  EXPECT_EQ(device[0], 18);
  EXPECT_EQ(device[1], 1);
  EXPECT_EQ(device[2] | (device[3] << 8), 0x0200);
  EXPECT_EQ(device[4], c.deviceClass);
  EXPECT_EQ(device[7], 64);
  EXPECT_EQ(device[17], c.configurations);

  // The working configuration is the last one: index 0 of one, index 1 of two.
  const uint8_t working = static_cast<uint8_t>(c.configurations - 1);
  const auto endpoints = ParseEndpoints(adapter.ConfigurationDescriptor(working));
  // The loop indexes both lists with the same i, so their sizes must agree first.
  ASSERT_EQ(endpoints.size(), c.endpoints.size());
  for (size_t i = 0; i < endpoints.size(); ++i) {
    EXPECT_EQ(endpoints[i].address, c.endpoints[i]);
    EXPECT_EQ(endpoints[i].attributes, 0x02);  // bulk
    EXPECT_EQ(endpoints[i].maxPacket, c.maxPacket);
  }
  // Earlier configurations are only checked for being well formed; their endpoints are not
  // compared.
  for (uint8_t index = 0; index < working; ++index) ParseEndpoints(adapter.ConfigurationDescriptor(index));
  EXPECT_TRUE(adapter.ConfigurationDescriptor(c.configurations).empty());
}

// Bit 7 of an endpoint address marks the IN direction, so 0x81 carries data to the host while 0x02
// and 0x03 carry it to the adapter. Bulk packets are 512 bytes at high speed and 64 at full speed.
// The names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Options, Descriptors,
    ::testing::Values(
        DescriptorCase{"Default", {}, 0xFF, 1, 512, {0x81, 0x02, 0x03}},
        DescriptorCase{"FullSpeed", Options([](AdapterOptions& o) { o.fullSpeed = true; }), 0xFF, 1, 64, {0x81, 0x02, 0x03}},
        DescriptorCase{"OtherClass", Options([](AdapterOptions& o) { o.deviceClass = 0x00; }), 0x00, 1, 512, {0x81, 0x02, 0x03}},
        DescriptorCase{"TwoConfigurations", Options([](AdapterOptions& o) { o.twoConfigurations = true; }), 0xFF, 2, 512, {0x81, 0x02, 0x03}},
        DescriptorCase{"NoReplyEndpoint", Options([](AdapterOptions& o) { o.omitEndpoint = 0x81; }), 0xFF, 1, 512, {0x02, 0x03}},
        DescriptorCase{"NoDataEndpoint", Options([](AdapterOptions& o) { o.omitEndpoint = 0x02; }), 0xFF, 1, 512, {0x81, 0x03}},
        DescriptorCase{"NoCommandEndpoint", Options([](AdapterOptions& o) { o.omitEndpoint = 0x03; }), 0xFF, 1, 512, {0x81, 0x02}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(Endpoints, TransfersToMissingEndpointsStall) {
  Adapter adapter(Options([&](AdapterOptions& o) { o.omitEndpoint = 0x03; }));
  const Bytes write = WritePacket(0xFC6A, 0x0A);
  EXPECT_EQ(adapter.BulkOut(0x03, write.data(), write.size()).status, BulkStatus::Stall);
  EXPECT_EQ(adapter.Register(0xFC6A), 0x00);
  EXPECT_EQ(adapter.BulkOut(0x04, write.data(), write.size()).status, BulkStatus::Stall);
  uint8_t byte = 0;
  // Endpoint 2 exists only as OUT (0x02); the direction bit makes 0x82 a different, missing
  // endpoint.
  EXPECT_EQ(adapter.BulkIn(0x82, &byte, 1).status, BulkStatus::Stall);
  const auto counters = adapter.GetCounters();
  EXPECT_EQ(counters.stalls, 3u);
  EXPECT_EQ(counters.faults[static_cast<size_t>(Fault::UnknownEndpoint)], 3u);
}

TEST(Endpoints, BandwidthModelCountsHighSpeedPackets) {
  Adapter adapter(Options([&](AdapterOptions& o) { o.bandwidthModel = true; }));
  // 13 * 512 = 6656 bytes should take about one 125 microsecond microframe; the lower bound leaves
  // 1000 ns for rounding.
  Data(adapter, Bytes(13 * 512, 0));  // one microframe's worth: 13 packets, no header (counted as an error)
  const uint64_t ns = adapter.GetCounters().busTimeNs;
  EXPECT_GE(ns, 124000u);
  EXPECT_LE(ns, 125000u);
}

}  // namespace
}  // namespace emu::test
