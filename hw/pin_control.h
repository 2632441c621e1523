// The adapter's pin-control table: the first ten entries get one value.
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "hw/register_packets.h"

namespace usbdisp {

// Index and data for each of the ten entries: 20 registers, 43 bytes.
using PinControlBlock = RegisterBlockWrite<20>;

PinControlBlock BuildPinControlBlock(std::uint8_t value);

// Sets entries 0..9 to their running value; the result of the send.
[[nodiscard]] bool SetPinControl(DeviceExtension* extension);

}  // namespace usbdisp
