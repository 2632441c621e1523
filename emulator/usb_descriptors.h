// USB 2.0 device and configuration descriptors of the adapter, built from
// its options.
#pragma once

#include <cstdint>
#include <vector>

#include "emulator/types.h"

namespace emu {

inline constexpr uint16_t kVendorId = 0xFFFF;   // reserved ID: this is an emulated device
inline constexpr uint16_t kProductId = 0x0D15;

std::vector<std::uint8_t> BuildDeviceDescriptor(const AdapterOptions& options);
// Complete configuration descriptor (wTotalLength bytes) of a configuration
// index; empty when the device has no such configuration.
std::vector<std::uint8_t> BuildConfigurationDescriptor(const AdapterOptions& options, std::uint8_t index);
// Whether the interface carries an endpoint (the options may leave one out).
bool HasEndpoint(const AdapterOptions& options, std::uint8_t endpoint);
uint16_t BulkMaxPacketSize(const AdapterOptions& options);

}  // namespace emu
