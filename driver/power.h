// Power requests: device power changes with the display's orderly power-down
// and restore, and system power changes mapped to device power requests.
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

plat::NtStatus DispatchPower(plat::DeviceObject* device, plat::Irp* irp);
// Work before a device set-power request goes down; true for a power-up.
[[nodiscard]] bool SetDevicePower(plat::DeviceObject* device, std::uint32_t newState);
// Restores the adapter once the lower drivers have powered it up. Runs at
// passive level in the power request's thread.
[[nodiscard]] plat::NtStatus PowerUpCompletion(plat::DeviceObject* device, plat::Irp* irp);
void SystemPowerCompletion(plat::DeviceObject* device, std::uint8_t minorFunction, std::uint32_t powerState,
                           void* context, plat::IoStatusBlock* ioStatus);
std::uint32_t DeviceStateForSystemState(const DeviceExtension* extension, std::uint32_t systemState);

}  // namespace usbdisp
