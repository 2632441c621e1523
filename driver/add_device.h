// Creating the adapter's device object and asking the bus for capabilities.
#pragma once
#include "device/device_extension.h"

namespace usbdisp {

// Interface classes registered for every adapter.
constexpr plat::Guid kAdapterInterfaceClass = {
    0xD27C03D8, 0x2E01, 0x43A3, {0x99, 0x12, 0xAB, 0x3F, 0x05, 0x1A, 0xD3, 0xC7}};
constexpr plat::Guid kSecondInterfaceClass = {
    0xBEEA6589, 0xB242, 0x407B, {0xA0, 0x53, 0xB3, 0x2A, 0x5A, 0x6D, 0xE6, 0xA7}};

[[nodiscard]] plat::NtStatus AddDevice(plat::DriverObject* driver, plat::DeviceObject* physicalDevice);
[[nodiscard]] plat::NtStatus QueryCapabilities(plat::DeviceObject* lowerDevice, plat::DeviceCapabilities* capabilities);

}  // namespace usbdisp
