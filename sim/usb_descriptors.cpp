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
