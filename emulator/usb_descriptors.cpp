/*
 * Writes the adapter's USB descriptors byte by byte in the order the USB standard lays the fields
 * out. The options choose the device class, the number of configurations, the bulk packet size and
 * an endpoint to leave out. The builders use the same helpers that answer outside queries about
 * endpoints and packet size, so the descriptors and those answers agree. In a configuration, the
 * total length, the endpoint count and the endpoint records come from one filtered list.
 */
#include "emulator/usb_descriptors.h"

#include "emulator/byte_order.h"
#include "emulator/protocol.h"

namespace emu {
namespace {

constexpr std::uint8_t kDeviceDescriptorType = 1;
constexpr std::uint8_t kConfigurationDescriptorType = 2;
constexpr std::uint8_t kInterfaceDescriptorType = 4;
constexpr std::uint8_t kEndpointDescriptorType = 5;
constexpr std::uint8_t kDeviceDescriptorLength = 18;
constexpr std::uint8_t kConfigurationDescriptorLength = 9;
constexpr std::uint8_t kInterfaceDescriptorLength = 9;
constexpr std::uint8_t kEndpointDescriptorLength = 7;
constexpr uint16_t kUsb20 = 0x0200;
constexpr uint16_t kDeviceRelease = 0x0100;
constexpr std::uint8_t kControlMaxPacket = 64;
constexpr std::uint8_t kVendorSpecificClass = 0xFF;
constexpr std::uint8_t kBusPowered = 0x80;
constexpr std::uint8_t kMaxPower500mA = 250;  // units of 2 mA
constexpr std::uint8_t kBulkTransfer = 0x02;
constexpr uint16_t kHighSpeedBulkPacket = 512;
constexpr uint16_t kFullSpeedBulkPacket = 64;

// The endpoints in the order the interface lists them.
constexpr std::uint8_t kEndpoints[] = {protocol::kReplyEndpoint, protocol::kDataEndpoint,
                                  protocol::kCommandEndpoint};

// Feeds both the count in the device descriptor and the index check in
// BuildConfigurationDescriptor, so the indexes a host is told of are exactly those that get an
// answer.
std::uint8_t ConfigurationCount(const AdapterOptions& options) { return options.twoConfigurations ? 2 : 1; }

// With two configurations, index 0 is an idle one whose interface has no
// endpoints; index 1 is the working one.
bool IsWorkingConfiguration(const AdapterOptions& options, std::uint8_t index) {
  // The last index is the working one: with a single configuration that is 0, with two it is 1.
  return index == ConfigurationCount(options) - 1;
}

}  // namespace

// A high-speed bulk endpoint must use 512 bytes, while 64 is the largest that full speed allows.
uint16_t BulkMaxPacketSize(const AdapterOptions& options) {
  return options.fullSpeed ? kFullSpeedBulkPacket : kHighSpeedBulkPacket;
}

// An endpoint outside kEndpoints is absent whatever the options say, and an omitEndpoint that
// matches none of the list leaves all of it in place.
bool HasEndpoint(const AdapterOptions& options, std::uint8_t endpoint) {
  for (const std::uint8_t e : kEndpoints) {
    if (e == endpoint) return endpoint != options.omitEndpoint;
  }
  return false;
}

std::vector<std::uint8_t> BuildDeviceDescriptor(const AdapterOptions& options) {
  std::vector<std::uint8_t> d;
  d.reserve(kDeviceDescriptorLength);
  d.push_back(kDeviceDescriptorLength);
  d.push_back(kDeviceDescriptorType);
  AppendLe16(d, kUsb20);
  d.push_back(options.deviceClass);
  d.push_back(0);  // bDeviceSubClass
  d.push_back(0);  // bDeviceProtocol
  d.push_back(kControlMaxPacket);
  AppendLe16(d, kVendorId);
  AppendLe16(d, kProductId);
  AppendLe16(d, kDeviceRelease);
  d.push_back(0);  // iManufacturer: no string descriptors
  d.push_back(0);  // iProduct
  d.push_back(0);  // iSerialNumber
  d.push_back(ConfigurationCount(options));
  return d;
}

std::vector<std::uint8_t> BuildConfigurationDescriptor(const AdapterOptions& options, std::uint8_t index) {
  if (index >= ConfigurationCount(options)) return {};
  // Gathered before anything is written, because the total length and the endpoint count come
  // earlier in the bytes than the endpoint records do.
  std::vector<std::uint8_t> endpoints;
  if (IsWorkingConfiguration(options, index)) {
    for (const std::uint8_t e : kEndpoints) {
      if (!HasEndpoint(options, e)) continue;
      endpoints.push_back(e);
    }
  }
  // All three endpoints give 9 + 9 + 3 * 7 = 39 bytes, one left out gives 32, and the idle
  // configuration gives 18.
  const auto total = static_cast<uint16_t>(kConfigurationDescriptorLength + kInterfaceDescriptorLength +
                                           endpoints.size() * kEndpointDescriptorLength);
  std::vector<std::uint8_t> d;
  d.reserve(total);
  d.push_back(kConfigurationDescriptorLength);
  d.push_back(kConfigurationDescriptorType);
  AppendLe16(d, total);
  d.push_back(1);                              // bNumInterfaces
  // Counts from 1, since selecting value 0 puts a USB device back into its unconfigured state.
  // With two configurations the idle one has value 1 and the working one value 2.
  d.push_back(static_cast<std::uint8_t>(index + 1));  // bConfigurationValue
  d.push_back(0);                              // iConfiguration
  d.push_back(kBusPowered);
  d.push_back(kMaxPower500mA);

  d.push_back(kInterfaceDescriptorLength);
  d.push_back(kInterfaceDescriptorType);
  d.push_back(0);  // bInterfaceNumber
  d.push_back(0);  // bAlternateSetting
  // Must equal the number of records the loop below writes; ParseConfigurationDescriptor refuses a
  // mismatch either way.
  d.push_back(static_cast<std::uint8_t>(endpoints.size()));
  d.push_back(kVendorSpecificClass);
  d.push_back(0);  // bInterfaceSubClass
  d.push_back(0);  // bInterfaceProtocol
  d.push_back(0);  // iInterface

  for (const std::uint8_t e : endpoints) {
    d.push_back(kEndpointDescriptorLength);
    d.push_back(kEndpointDescriptorType);
    d.push_back(e);
    d.push_back(kBulkTransfer);
    AppendLe16(d, BulkMaxPacketSize(options));
    d.push_back(0);  // bInterval: unused for bulk
  }
  return d;
}

}  // namespace emu
