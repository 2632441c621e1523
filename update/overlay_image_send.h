// Where the worker hands over the overlay frames and images it takes.
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

// The worker's own copies; each routine may change its copy.
void SendOverlay(DeviceExtension* extension, std::uint8_t* overlayRequest);
void SendImage(DeviceExtension* extension, std::uint8_t* imageRequest);

}  // namespace usbdisp
