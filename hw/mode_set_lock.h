// Keeps two mode sets on one adapter (a tool's and a display client's, say)
// from interleaving their register sequences.
#pragma once
#include "device/device_extension.h"

namespace usbdisp {

// Held for the life of the object. A caller that finds a mode set running
// sleeps in short steps on the platform clock until it ends; a mode set
// always ends, because every transfer is bounded by its own time-out.
class ModeSetLock {
 public:
  explicit ModeSetLock(DeviceExtension* extension);
  ~ModeSetLock();
  ModeSetLock(const ModeSetLock&) = delete;
  ModeSetLock& operator=(const ModeSetLock&) = delete;

 private:
  DeviceExtension* extension_;
};

}  // namespace usbdisp
