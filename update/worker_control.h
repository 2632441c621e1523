// Starting and stopping the update worker thread. Both take
// WorkerControlMutex, so concurrent callers (Plug and Play, power, the
// clients' entries, a detach) see one consistent worker.
#pragma once
#include "device/device_extension.h"

namespace usbdisp {

// Records the frame buffer and creates the worker unless one runs. False
// when the device is not working or the thread cannot be created.
bool StartUpdateWorker(plat::DeviceObject* device, void* frameBuffer);

// Ends the worker and waits for its thread; true. Safe to call when no
// worker runs and from several threads at once.
bool StopUpdateWorker(plat::DeviceObject* device);

// A mode set changes the frame's geometry and clears the frame on the
// DataPipe: the worker is stopped first, so it never reads the client's
// buffer with a geometry the buffer does not have nor interleaves its
// pixels with the clear. The client's start entry starts it again.
void SetDisplayModeWithWorkerStopped(plat::DeviceObject* device, std::uint32_t modeNumber);

}  // namespace usbdisp
