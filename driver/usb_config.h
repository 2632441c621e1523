// Reading the adapter's descriptors, selecting its configuration and finding
// the three bulk pipes.
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

constexpr std::uint8_t kVendorSpecificClass = 0xFF;
constexpr std::uint8_t kReplyEndpoint = 0x81;
constexpr std::uint8_t kDataEndpoint = 0x02;
constexpr std::uint8_t kCommandEndpoint = 0x03;
constexpr std::uint16_t kHighSpeedBulkPacketSize = 512;
// Highest interface number looked for when a configuration descriptor claims
// more interfaces than it holds: interface numbers are one byte.
constexpr std::int32_t kLastInterfaceNumber = 0xFF;

[[nodiscard]] plat::NtStatus ConfigureUsb(plat::DeviceObject* device);
[[nodiscard]] plat::NtStatus SelectInterfaces(plat::DeviceObject* device, const std::uint8_t* configuration,
                                              std::uint32_t length);
[[nodiscard]] plat::NtStatus UnconfigureUsb(DeviceExtension* extension);
[[nodiscard]] plat::NtStatus SubmitUrbSynchronously(DeviceExtension* extension, void* urb);

}  // namespace usbdisp
