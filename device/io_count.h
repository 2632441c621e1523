// The outstanding-I/O count that brackets every operation on the adapter.
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

std::int32_t IoIncrement(DeviceExtension* extension);
std::int32_t IoDecrement(DeviceExtension* extension);

}  // namespace usbdisp
