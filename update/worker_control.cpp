#include "update/worker_control.h"

#include "platform/sync.h"
#include "platform/thread.h"

namespace usbdisp {

bool StopUpdateWorker(plat::DeviceObject* device) {
  DeviceExtension* extension = ExtensionOf(device);
  if (extension->WorkerRunning == 0) return true;
  extension->WorkerRunning = 0;
  plat::SetEvent(&extension->WorkerWakeEvent);
  if (extension->WorkerThread != nullptr) {
    plat::WaitForThread(extension->WorkerThread, plat::kWaitForever);
    plat::DereferenceObject(extension->WorkerThread);
    extension->WorkerThread = nullptr;
  }
  return true;
}

}  // namespace usbdisp
