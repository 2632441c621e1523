#include "hw/mode_set_lock.h"

#include "platform/memory.h"
#include "platform/sync.h"

namespace usbdisp {
namespace {

constexpr std::int32_t kFree = 0;
constexpr std::int32_t kTaken = 1;
// How long a waiter sleeps between looks: 1 ms.
constexpr std::int64_t kRetryInterval100ns = plat::kHundredNsPerMillisecond;

}  // namespace

ModeSetLock::ModeSetLock(DeviceExtension* extension) : extension_(extension) {
  if (plat::InterlockedCompareExchange(&extension_->ModeSetBusy, kTaken, kFree) == kFree) return;
  // An event nobody sets: waiting on it with a time-out is a sleep that
  // follows the platform clock.
  plat::KernelEvent pause;
  plat::InitializeEvent(&pause, plat::EventType::Notification, false);
  while (plat::InterlockedCompareExchange(&extension_->ModeSetBusy, kTaken, kFree) != kFree) {
    plat::WaitForEvent(&pause, kRetryInterval100ns);
  }
}

ModeSetLock::~ModeSetLock() { plat::InterlockedExchange(&extension_->ModeSetBusy, kFree); }

}  // namespace usbdisp
