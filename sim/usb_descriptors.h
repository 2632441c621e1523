// USB device and configuration descriptors as plain records, with a builder
// that lays them out as the wire bytes and a parser that checks every length
// before it reads (the bytes may come from anywhere).
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

// Standard descriptor fields and values used by the bus.
constexpr std::uint8_t kUsbEndpointDirectionIn = 0x80;
constexpr std::uint8_t kUsbEndpointTypeMask = 0x03;
constexpr std::uint16_t kUsbMaxPacketSizeMask = 0x07FF;
constexpr std::uint8_t kUsbTransferTypeControl = 0;
constexpr std::uint8_t kUsbTransferTypeIsochronous = 1;
constexpr std::uint8_t kUsbTransferTypeBulk = 2;
constexpr std::uint8_t kUsbTransferTypeInterrupt = 3;

struct DeviceDescription {
  std::uint16_t usbVersion = 0x0200;
  std::uint8_t deviceClass = 0xFF;
  std::uint8_t deviceSubClass = 0;
  std::uint8_t deviceProtocol = 0;
  std::uint8_t maxPacketSize0 = 64;
  std::uint16_t vendorId = 0xFFFF;
  std::uint16_t productId = 0x0001;
  std::uint16_t deviceVersion = 0x0100;
  std::uint8_t numConfigurations = 1;
};

struct EndpointDescription {
  std::uint8_t address = 0;
  std::uint8_t attributes = kUsbTransferTypeBulk;
  std::uint16_t maxPacketSize = 512;
  std::uint8_t interval = 0;
};

struct InterfaceDescription {
  std::uint8_t number = 0;
  std::uint8_t alternateSetting = 0;
  std::uint8_t interfaceClass = 0xFF;
  std::uint8_t interfaceSubClass = 0;
  std::uint8_t interfaceProtocol = 0;
  std::vector<EndpointDescription> endpoints;
};

struct ConfigurationDescription {
  std::uint8_t value = 1;
  std::uint8_t attributes = 0x80;  // bus powered
  std::uint8_t maxPower = 250;     // 500 mA in 2 mA units
  std::vector<InterfaceDescription> interfaces;
};

std::vector<std::uint8_t> BuildDeviceDescriptor(const DeviceDescription& device);
// wTotalLength bytes; bNumInterfaces counts distinct interface numbers.
std::vector<std::uint8_t> BuildConfigurationDescriptor(const ConfigurationDescription& configuration);

// Null when a descriptor length is wrong, a record runs past wTotalLength or
// the bytes, or an interface holds fewer endpoints than it declares.
std::optional<ConfigurationDescription> ParseConfigurationDescriptor(std::span<const std::uint8_t> bytes);

// A bulk-only interface as the display adapter shows it: command OUT 0x03,
// reply IN 0x81, data OUT 0x02.
ConfigurationDescription AdapterLikeConfiguration(std::uint16_t maxPacketSize = 512);

}  // namespace sim
