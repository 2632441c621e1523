// The display power the update worker is to bring about. Client calls set
// it under WorkerRequestLock and the worker takes it under that lock, so the
// power steps and the mode set write it under the same lock.
#pragma once
#include "device/device_extension.h"
#include "platform/sync.h"

namespace usbdisp {

inline void SetDisplayPowerRequest(DeviceExtension* extension, bool on) {
  plat::SpinLockGuard guard(&extension->WorkerRequestLock);
  extension->DisplayPowerRequest = on;
}

}  // namespace usbdisp
