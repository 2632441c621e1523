// Outstanding-I/O references held for the lifetime of a scope.
#pragma once
#include "device/io_count.h"

namespace usbdisp {

// Removal may drain the count between a caller's state check and its
// increment: the reference is then refused, and the caller must give up
// without touching the device (Held() is false, nothing is given back).
class IoReference {
 public:
  explicit IoReference(DeviceExtension* extension) : extension_(extension), held_(IoIncrement(extension) != 0) {}
  ~IoReference() { Release(); }
  IoReference(const IoReference&) = delete;
  IoReference& operator=(const IoReference&) = delete;

  [[nodiscard]] bool Held() const { return held_; }

  // Gives the reference back before the end of the scope.
  void Release() {
    if (!held_) return;
    held_ = false;
    IoDecrement(extension_);
  }

  // Passes the reference on to the code that gives it back later (a
  // completion routine); the scope no longer does.
  void HandOver() { held_ = false; }

 private:
  DeviceExtension* extension_;
  bool held_;
};

// The reference of work on the adapter: held only while the device is
// Working. It is taken before the state is read, so that a stop or removal
// that begins later waits for the work and one that began earlier shows in
// the state; when the state is not Working it is given back at once.
class WorkingReference : public IoReference {
 public:
  explicit WorkingReference(DeviceExtension* extension) : IoReference(extension) {
    if (Held() && !IsWorking(extension)) Release();
  }
};

}  // namespace usbdisp
