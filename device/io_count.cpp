#include "device/io_count.h"

#include "platform/memory.h"

namespace usbdisp {

// StopEvent tracks "nothing in flight" (count 1) and RemoveEvent "device
// reference dropped too" (count 0); both change only under IoCountLock so
// they always match the count. A count of 0 is final: removal has drained and
// is freeing the device, so a late increment is refused (0 comes back) instead
// of reviving a count nobody waits for any more.
std::int32_t IoIncrement(DeviceExtension* extension) {
  plat::SpinLockGuard guard(&extension->IoCountLock);
  if (__atomic_load_n(&extension->OutstandingIo, __ATOMIC_RELAXED) == 0) return 0;
  const std::int32_t count = plat::InterlockedIncrement(&extension->OutstandingIo);
  if (count == 2) plat::ClearEvent(&extension->StopEvent);
  return count;
}

std::int32_t IoDecrement(DeviceExtension* extension) {
  plat::SpinLockGuard guard(&extension->IoCountLock);
  const std::int32_t count = plat::InterlockedDecrement(&extension->OutstandingIo);
  if (count == 1) plat::SetEvent(&extension->StopEvent);
  if (count == 0) plat::SetEvent(&extension->RemoveEvent);
  return count;
}

}  // namespace usbdisp
