// Puts the display controller, clocks and pin-control table into their
// low-power values when the adapter leaves full power.
#pragma once
#include "platform/io.h"

namespace usbdisp {

// Stops the update worker first, so no pixel data is in flight while the
// controller stops.
void PowerDownDisplay(plat::DeviceObject* device);

}  // namespace usbdisp
