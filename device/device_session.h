// One session with the adapter: the device working, an outstanding-I/O
// reference held and the DeviceMutex owned, so that a multi-packet exchange
// (configuration memory, the I2C bus, the EDID read) is not interleaved with
// another one. Open() is false, with nothing held, when the device is not
// working or the mutex is not had within the limit.
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "device/io_reference.h"
#include "platform/sync.h"

namespace usbdisp {

// The DeviceMutex is waited for at most 2 seconds.
constexpr std::int64_t kDeviceMutexTimeout100ns = 2 * plat::kHundredNsPerSecond;

class DeviceSession {
 public:
  explicit DeviceSession(DeviceExtension* extension, std::int64_t mutexTimeout100ns = kDeviceMutexTimeout100ns)
      : extension_(extension), reference_(extension) {
    if (!reference_.Held()) return;
    if (plat::WaitForMutex(&extension_->DeviceMutex, mutexTimeout100ns) != plat::kStatusSuccess) {
      reference_.Release();
      return;
    }
    holdsMutex_ = true;
  }
  ~DeviceSession() { End(); }
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  [[nodiscard]] bool Open() const { return holdsMutex_; }

  // Lets other sessions in while this one still keeps its reference, for
  // work after the exchange that needs the device but not the bus.
  void ReleaseMutex() {
    if (!holdsMutex_) return;
    plat::ReleaseMutex(&extension_->DeviceMutex);
    holdsMutex_ = false;
  }

  // Gives back everything now rather than at the end of the scope.
  void End() {
    ReleaseMutex();
    reference_.Release();
  }

 private:
  DeviceExtension* extension_;
  WorkingReference reference_;
  bool holdsMutex_ = false;
};

}  // namespace usbdisp
