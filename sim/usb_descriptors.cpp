/*
 * Converts configurations between plain records and USB wire bytes in both directions, and device
 * descriptions to bytes. The builder writes a header and then, for each interface, its descriptor
 * followed by its endpoints; the parser depends on that order to attach an endpoint to the
 * interface before it. Parsing yields a complete configuration or nothing, so callers never see a
 * partial one. The functions share no state and can run on several threads at once.
 */
#include "sim/usb_descriptors.h"

#include <set>

#include "platform/usb.h"
#include "sim/little_endian.h"

namespace sim {

// Appends the fields in wire order, 18 bytes in all. The order is the format: the configuration
// count must land at offset 17, where the bus reads it.
std::vector<std::uint8_t> BuildDeviceDescriptor(const DeviceDescription& device) {
  std::vector<std::uint8_t> out;
  out.push_back(static_cast<std::uint8_t>(plat::kUsbDeviceDescriptorLength));
  out.push_back(plat::kUsbDeviceDescriptorType);
  PutLe16(out, device.usbVersion);
  out.push_back(device.deviceClass);
  out.push_back(device.deviceSubClass);
  out.push_back(device.deviceProtocol);
  out.push_back(device.maxPacketSize0);
  PutLe16(out, device.vendorId);
  PutLe16(out, device.productId);
  PutLe16(out, device.deviceVersion);
  out.push_back(0);  // iManufacturer
  out.push_back(0);  // iProduct
  out.push_back(0);  // iSerialNumber
  out.push_back(device.numConfigurations);
  return out;
}

std::vector<std::uint8_t> BuildConfigurationDescriptor(const ConfigurationDescription& configuration) {
  // Alternate settings of one interface repeat its number, so a set counts them once. Settings
  // numbered 0, 0 and 1 give bNumInterfaces 2, although three interface descriptors follow.
  std::set<std::uint8_t> numbers;
  for (const auto& interface : configuration.interfaces) numbers.insert(interface.number);

  std::vector<std::uint8_t> out;
  out.push_back(static_cast<std::uint8_t>(plat::kUsbConfigurationDescriptorLength));
  out.push_back(plat::kUsbConfigurationDescriptorType);
  PutLe16(out, 0);  // wTotalLength, patched below
  out.push_back(static_cast<std::uint8_t>(numbers.size()));
  out.push_back(configuration.value);
  out.push_back(0);  // iConfiguration
  out.push_back(configuration.attributes);
  out.push_back(configuration.maxPower);
  for (const auto& interface : configuration.interfaces) {
    out.push_back(static_cast<std::uint8_t>(plat::kUsbInterfaceDescriptorLength));
    out.push_back(plat::kUsbInterfaceDescriptorType);
    out.push_back(interface.number);
    out.push_back(interface.alternateSetting);
    out.push_back(static_cast<std::uint8_t>(interface.endpoints.size()));
    out.push_back(interface.interfaceClass);
    out.push_back(interface.interfaceSubClass);
    out.push_back(interface.interfaceProtocol);
    out.push_back(0);  // iInterface
    for (const auto& endpoint : interface.endpoints) {
      out.push_back(static_cast<std::uint8_t>(plat::kUsbEndpointDescriptorLength));
      out.push_back(plat::kUsbEndpointDescriptorType);
      out.push_back(endpoint.address);
      out.push_back(endpoint.attributes);
      PutLe16(out, endpoint.maxPacketSize);
      out.push_back(endpoint.interval);
    }
  }
  // The total is known only now. One interface with three endpoints gives 9 + 9 + 3 * 7 = 39
  // bytes, stored as 27 00 at offset 2.
  PutLe16(out.data() + 2, static_cast<std::uint16_t>(out.size()));
  return out;
}

std::optional<ConfigurationDescription> ParseConfigurationDescriptor(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < plat::kUsbConfigurationDescriptorLength) return std::nullopt;
  if (bytes[0] < plat::kUsbConfigurationDescriptorLength || bytes[1] != plat::kUsbConfigurationDescriptorType) {
    return std::nullopt;
  }
  const std::size_t total = GetLe16(bytes.data() + 2);
  // The total may be smaller than the span; bytes after it are ignored.
  if (total < plat::kUsbConfigurationDescriptorLength || total > bytes.size()) return std::nullopt;

  ConfigurationDescription configuration;
  configuration.value = bytes[5];
  configuration.attributes = bytes[7];
  configuration.maxPower = bytes[8];

  InterfaceDescription* current = nullptr;
  std::size_t endpointsDeclared = 0;
  // Starts after the header's own declared length, so a header longer than the standard nine bytes
  // is accepted.
  for (std::size_t offset = bytes[0]; offset < total;) {
    if (total - offset < 2) return std::nullopt;
    const std::uint8_t length = bytes[offset];
    const std::uint8_t type = bytes[offset + 1];
    // A length below 2 would not cover the length and type bytes, and 0 would keep the loop from
    // advancing.
    if (length < 2 || length > total - offset) return std::nullopt;
    const std::uint8_t* record = bytes.data() + offset;
    if (type == plat::kUsbInterfaceDescriptorType) {
      if (length < plat::kUsbInterfaceDescriptorLength) return std::nullopt;
      // A new interface closes the one before it, which by now must have all its declared
      // endpoints. The last interface has no successor and is checked after the loop.
      if (current != nullptr && current->endpoints.size() != endpointsDeclared) return std::nullopt;
      InterfaceDescription interface;
      interface.number = record[2];
      interface.alternateSetting = record[3];
      endpointsDeclared = record[4];
      interface.interfaceClass = record[5];
      interface.interfaceSubClass = record[6];
      interface.interfaceProtocol = record[7];
      configuration.interfaces.push_back(interface);
      // Growing the vector may move its elements, so the pointer is taken again after each
      // push_back.
      current = &configuration.interfaces.back();
    } else if (type == plat::kUsbEndpointDescriptorType) {
      // An endpoint needs an interface to belong to; one that comes before the first interface
      // fails the parse.
      if (length < plat::kUsbEndpointDescriptorLength || current == nullptr) return std::nullopt;
      if (current->endpoints.size() >= endpointsDeclared) return std::nullopt;
      EndpointDescription endpoint;
      endpoint.address = record[2];
      endpoint.attributes = record[3];
      endpoint.maxPacketSize = GetLe16(record + 4);
      endpoint.interval = record[6];
      current->endpoints.push_back(endpoint);
    }
    // Other descriptor types (class-specific, string) are skipped by length.
    offset += length;
  }
  if (current != nullptr && current->endpoints.size() != endpointsDeclared) return std::nullopt;
  return configuration;
}

ConfigurationDescription AdapterLikeConfiguration(std::uint16_t maxPacketSize) {
  ConfigurationDescription configuration;
  InterfaceDescription interface;
  interface.endpoints = {
      {0x03, kUsbTransferTypeBulk, maxPacketSize, 0},
      {0x81, kUsbTransferTypeBulk, maxPacketSize, 0},
      {0x02, kUsbTransferTypeBulk, maxPacketSize, 0},
  };
  configuration.interfaces.push_back(interface);
  return configuration;
}

}  // namespace sim
