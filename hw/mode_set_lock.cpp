/*
 * Uses ModeSetBusy in the device record as the lock: the constructor returns once its
 * compare-and-exchange turns free into taken, and the destructor stores free again.
 */
#include "hw/mode_set_lock.h"

#include "platform/memory.h"
#include "platform/sync.h"

namespace usbdisp {
namespace {

constexpr std::int32_t kFree = 0;
constexpr std::int32_t kTaken = 1;
// How long a waiter sleeps between looks: 1 ms.
constexpr std::uint32_t kRetryIntervalMicroseconds = 1000;

}  // namespace

ModeSetLock::ModeSetLock(DeviceExtension* extension) : extension_(extension) {
  if (plat::InterlockedCompareExchange(&extension_->ModeSetBusy, kTaken, kFree) == kFree) return;
  // Not recursive: a nested lock on the same adapter would wait forever.
  while (plat::InterlockedCompareExchange(&extension_->ModeSetBusy, kTaken, kFree) != kFree) {
    plat::Delay(kRetryIntervalMicroseconds);
  }
}

ModeSetLock::~ModeSetLock() { plat::InterlockedExchange(&extension_->ModeSetBusy, kFree); }

}  // namespace usbdisp
