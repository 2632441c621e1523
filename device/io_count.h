// The outstanding-I/O count that brackets every operation on the adapter.
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

// The new count, or 0 when removal has already dropped the count to 0: the
// caller then holds no reference and must not use the device.
std::int32_t IoIncrement(DeviceExtension* extension);
std::int32_t IoDecrement(DeviceExtension* extension);

}  // namespace usbdisp
