// Starting and stopping the update worker thread.
#pragma once
#include "device/device_extension.h"

namespace usbdisp {

// Ends the worker and waits for its thread; true. Safe to call when no
// worker runs.
bool StopUpdateWorker(plat::DeviceObject* device);

}  // namespace usbdisp
