// A USB configuration descriptor read back into records, and the answers a
// device gives from its descriptors to the standard requests that a bus
// driver serves for its function driver: the descriptor a GET_DESCRIPTOR
// reads, and the configuration a select-configuration names. The simulated
// bus and the Wine rig's bus driver both answer from here. The parser checks
// every length before it reads (the bytes may come from anywhere).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace emu {

// Standard descriptor types, sizes and fields.
inline constexpr std::uint8_t kUsbDeviceDescriptorType = 1;
inline constexpr std::uint8_t kUsbConfigurationDescriptorType = 2;
inline constexpr std::uint8_t kUsbInterfaceDescriptorType = 4;
inline constexpr std::uint8_t kUsbEndpointDescriptorType = 5;
inline constexpr std::size_t kUsbConfigurationDescriptorLength = 9;
inline constexpr std::size_t kUsbInterfaceDescriptorLength = 9;
inline constexpr std::size_t kUsbEndpointDescriptorLength = 7;
inline constexpr std::size_t kUsbNumConfigurationsOffset = 17;  // in the device descriptor
inline constexpr std::size_t kUsbConfigurationValueOffset = 5;  // in the configuration descriptor
inline constexpr std::uint8_t kUsbEndpointDirectionIn = 0x80;
inline constexpr std::uint8_t kUsbEndpointTypeMask = 0x03;
inline constexpr std::uint16_t kUsbMaxPacketSizeMask = 0x07FF;
inline constexpr std::uint8_t kUsbTransferTypeControl = 0;
inline constexpr std::uint8_t kUsbTransferTypeIsochronous = 1;
inline constexpr std::uint8_t kUsbTransferTypeBulk = 2;
inline constexpr std::uint8_t kUsbTransferTypeInterrupt = 3;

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

// An endpoint as a bus reports it for its pipe: the transfer type, and the
// packet size without the high-speed extra-transaction bits.
constexpr std::uint8_t PipeType(const EndpointDescription& endpoint) {
  return endpoint.attributes & kUsbEndpointTypeMask;
}
constexpr std::uint16_t PipeMaxPacketSize(const EndpointDescription& endpoint) {
  return endpoint.maxPacketSize & kUsbMaxPacketSizeMask;
}

// Null when a descriptor length is wrong, a record runs past wTotalLength or
// the bytes, or an interface holds fewer endpoints than it declares.
std::optional<ConfigurationDescription> ParseConfigurationDescriptor(std::span<const std::uint8_t> bytes);

// The bytes a device answers GET_DESCRIPTOR with: its device descriptor, or
// the configuration descriptor of `index`; empty, so that the device stalls,
// for a configuration it lacks or any other type.
template <typename Device>
std::vector<std::uint8_t> DescriptorAnswer(Device& device, std::uint8_t type, std::uint8_t index) {
  if (type == kUsbDeviceDescriptorType) return device.DeviceDescriptor();
  if (type == kUsbConfigurationDescriptorType) return device.ConfigurationDescriptor(index);
  return {};
}

// `given` against `own`, the device's configuration descriptor of the same
// value: parsed when the two are equal byte for byte, null otherwise.
std::optional<ConfigurationDescription> SameConfiguration(std::span<const std::uint8_t> own,
                                                           const std::uint8_t* given);

// Select-configuration with `given`, a configuration descriptor the function
// driver read from the device (its header at least; no more is read than the
// device's own holds): the device's configuration that it names, parsed, when
// `given` is that one byte for byte; null for any other (the request fails).
template <typename Device>
std::optional<ConfigurationDescription> SelectedConfiguration(Device& device, const std::uint8_t* given) {
  if (given[0] < kUsbConfigurationDescriptorLength || given[1] != kUsbConfigurationDescriptorType) {
    return std::nullopt;
  }
  const std::vector<std::uint8_t> deviceDescriptor = device.DeviceDescriptor();
  const std::size_t count =
      deviceDescriptor.size() > kUsbNumConfigurationsOffset ? deviceDescriptor[kUsbNumConfigurationsOffset] : 1;
  for (std::size_t index = 0; index < count; ++index) {
    const std::vector<std::uint8_t> own = device.ConfigurationDescriptor(static_cast<std::uint8_t>(index));
    if (own.size() > kUsbConfigurationValueOffset &&
        own[kUsbConfigurationValueOffset] == given[kUsbConfigurationValueOffset]) {
      return SameConfiguration(own, given);
    }
  }
  return std::nullopt;
}

// The interface with this number and alternate setting; null when absent.
const InterfaceDescription* FindInterface(const ConfigurationDescription& configuration, std::uint8_t number,
                                          std::uint8_t alternateSetting);

}  // namespace emu
