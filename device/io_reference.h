// Holds an outstanding-I/O reference for the lifetime of a scope.
#pragma once
#include "device/io_count.h"

namespace usbdisp {

class IoReference {
 public:
  explicit IoReference(DeviceExtension* extension) : extension_(extension) { IoIncrement(extension_); }
  ~IoReference() { IoDecrement(extension_); }
  IoReference(const IoReference&) = delete;
  IoReference& operator=(const IoReference&) = delete;

 private:
  DeviceExtension* extension_;
};

}  // namespace usbdisp
