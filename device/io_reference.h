// Holds an outstanding-I/O reference for the lifetime of a scope.
#pragma once
#include "device/io_count.h"

namespace usbdisp {

// Removal may drain the count between a caller's state check and its
// increment: the reference is then refused, and the caller must give up
// without touching the device (Held() is false, nothing is given back).
class IoReference {
 public:
  explicit IoReference(DeviceExtension* extension) : extension_(extension), held_(IoIncrement(extension) != 0) {}
  ~IoReference() {
    if (held_) IoDecrement(extension_);
  }
  IoReference(const IoReference&) = delete;
  IoReference& operator=(const IoReference&) = delete;

  bool Held() const { return held_; }

 private:
  DeviceExtension* extension_;
  bool held_;
};

}  // namespace usbdisp
