// The ring of changed rectangles between the display clients and the worker.
#pragma once
#include "device/device_extension.h"

namespace usbdisp {

// Empties the ring and frees every queued rectangle.
void DiscardUpdateRectangles(DeviceExtension* extension);

}  // namespace usbdisp
