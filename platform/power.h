// Power requests.
#pragma once
#include <cstdint>

#include "platform/io.h"

namespace plat {

// Passes a power request to the lower device.
[[nodiscard]] NtStatus CallPowerDriver(DeviceObject* device, Irp* irp);
void StartNextPowerIrp(Irp* irp);

using PowerCompletionRoutine = void (*)(DeviceObject* device, std::uint8_t minorFunction, std::uint32_t powerState,
                                        void* context, IoStatusBlock* ioStatus);
// Asks the power manager for a device power request on the stack of
// physicalDevice; the routine runs when that request has completed.
[[nodiscard]] NtStatus RequestPowerIrp(DeviceObject* physicalDevice, std::uint8_t minorFunction,
                                       std::uint32_t devicePowerState, PowerCompletionRoutine routine, void* context);

}  // namespace plat
