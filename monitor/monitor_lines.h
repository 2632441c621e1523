// The two monitor lines of the adapter's GPIO port (bits 1 and 5). They are
// raised around each EDID read, or all the time while MonitorLinesHeld is set.
// Both read the port through ReadRegister, which takes the DeviceMutex
// (recursively when the caller already holds it).
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

constexpr std::uint8_t kMonitorLinesMask = 0x22;

// Both lines enabled and driven high.
void RaiseMonitorLines(DeviceExtension* extension);
// Both lines enabled and driven low.
void LowerMonitorLines(DeviceExtension* extension);

}  // namespace usbdisp
