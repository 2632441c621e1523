#include "update/update_worker.h"

#include "platform/sync.h"
#include "platform/thread.h"

namespace usbdisp {

// First cut: the thread waits until it is told to end. The passes follow.
void UpdateWorker(void* context) {
  DeviceExtension* extension = ExtensionOf(static_cast<plat::DeviceObject*>(context));
  while (__atomic_load_n(&extension->WorkerRunning, __ATOMIC_ACQUIRE) != 0) {
    plat::WaitForEvent(&extension->WorkerWakeEvent, -5000000);
    plat::ClearEvent(&extension->WorkerWakeEvent);
  }
  plat::TerminateSystemThread(plat::kStatusSuccess);
}

}  // namespace usbdisp
