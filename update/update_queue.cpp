#include "update/update_queue.h"

#include "platform/pool.h"
#include "platform/sync.h"

namespace usbdisp {

void DiscardUpdateRectangles(DeviceExtension* extension) {
  plat::SpinLockGuard guard(&extension->UpdateQueueLock);
  while (extension->UpdateQueueHead != extension->UpdateQueueTail) {
    UpdateRectangle*& slot = extension->UpdateQueue[extension->UpdateQueueHead];
    if (slot != nullptr) plat::FreePool(slot);
    slot = nullptr;
    extension->UpdateQueueHead = (extension->UpdateQueueHead + 1) % kUpdateQueueSlots;
  }
}

}  // namespace usbdisp
