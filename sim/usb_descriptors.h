// USB device and configuration descriptors as plain records, with a builder
// that lays them out as the wire bytes (the parser that reads them back is
// the emulator's).
#pragma once
#include <cstdint>
#include <vector>

#include "emulator/usb_configuration.h"

namespace sim {

// The standard fields and the configuration records, as the emulator reads
// them back; the bus answers select-configuration with them.
using emu::ConfigurationDescription;
using emu::EndpointDescription;
using emu::InterfaceDescription;
using emu::kUsbEndpointDirectionIn;
using emu::kUsbEndpointTypeMask;
using emu::kUsbMaxPacketSizeMask;
using emu::kUsbTransferTypeBulk;
using emu::kUsbTransferTypeControl;
using emu::kUsbTransferTypeInterrupt;
using emu::kUsbTransferTypeIsochronous;
using emu::ParseConfigurationDescriptor;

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

std::vector<std::uint8_t> BuildDeviceDescriptor(const DeviceDescription& device);
// wTotalLength bytes; bNumInterfaces counts distinct interface numbers.
std::vector<std::uint8_t> BuildConfigurationDescriptor(const ConfigurationDescription& configuration);

// A bulk-only interface as the display adapter shows it: command OUT 0x03,
// reply IN 0x81, data OUT 0x02.
ConfigurationDescription AdapterLikeConfiguration(std::uint16_t maxPacketSize = 512);

}  // namespace sim
