// The update worker: one system thread per adapter that carries the
// clients' rectangles, overlay frames and images to the adapter and is the
// only sender of pixel data while it runs.
#pragma once
#include "device/device_extension.h"

namespace usbdisp {

// The thread routine; the context is the adapter's device object.
void UpdateWorker(void* context);

}  // namespace usbdisp
