// The two ways the second client puts a desktop smaller than the mode in the
// middle of it: the scaling record (slot 10) and the source window (slot 17).
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

// Slot 10. Reading copies the device's record out; writing (second client
// active only) replaces it, sets the centring offsets and ends a source
// window. The mode set uses the desktop size only when it fits the mode.
[[nodiscard]] bool AccessScalingRecord(plat::DeviceObject* device, ScalingRecord* record, bool write);

// Secondary slot 17 behind its gate. The window is clamped to the client's
// frame; an all-zero or empty window is refused. It replaces every queued
// rectangle and is queued alone, whether or not a worker runs.
[[nodiscard]] bool SetSourceWindow(plat::DeviceObject* device, const UpdateRectangle* window, std::uint32_t sourceWidth,
                                   std::uint32_t sourceHeight, std::uint32_t displayWidth, std::uint32_t displayHeight);

}  // namespace usbdisp
