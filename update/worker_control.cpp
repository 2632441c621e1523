#include "update/worker_control.h"

#include "device/io_reference.h"
#include "device/shared_field.h"
#include "hw/mode_set.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "update/update_worker.h"

namespace usbdisp {

namespace {

class WorkerControlGuard {
 public:
  explicit WorkerControlGuard(DeviceExtension* extension) : mutex_(&extension->WorkerControlMutex) {
    plat::WaitForMutex(mutex_);
  }
  ~WorkerControlGuard() { plat::ReleaseMutex(mutex_); }
  WorkerControlGuard(const WorkerControlGuard&) = delete;
  WorkerControlGuard& operator=(const WorkerControlGuard&) = delete;

 private:
  plat::KernelMutex* mutex_;
};

// A display-power or overlay request posted between the start and the
// thread's first pass must survive, so the stale flags are cleared here,
// before WorkerRunning is set, instead of by the thread.
void ClearStaleRequests(DeviceExtension* extension) {
  plat::SpinLockGuard guard(&extension->WorkerRequestLock);
  extension->DisplayPowerPending = false;
  extension->OverlayRequestPending = false;
}

bool CreateWorkerThread(plat::DeviceObject* device, DeviceExtension* extension) {
  plat::Handle handle = nullptr;
  if (!plat::NtSuccess(plat::CreateSystemThread(&handle, UpdateWorker, device))) return false;
  plat::ThreadObject* thread = nullptr;
  const plat::NtStatus referenced = plat::ReferenceThreadByHandle(handle, &thread);
  plat::CloseHandle(handle);
  // Without a reference there is nothing to wait for at the stop; the
  // thread still runs and is asked to end like any other.
  extension->WorkerThread = plat::NtSuccess(referenced) ? thread : nullptr;
  return true;
}

}  // namespace

bool StartUpdateWorker(plat::DeviceObject* device, void* frameBuffer) {
  DeviceExtension* extension = ExtensionOf(device);
  if (!IsWorking(extension)) return false;
  const IoReference reference(extension);
  if (!reference.Held()) return false;
  bool started = true;
  {
    WorkerControlGuard guard(extension);
    // A running worker reads the pointer without this mutex: one atomic store.
    StoreShared(extension->ClientFrameBuffer, frameBuffer);
    if (extension->WorkerRunning == 0) {
      ClearStaleRequests(extension);
      __atomic_store_n(&extension->WorkerRunning, 1u, __ATOMIC_RELEASE);
      if (!CreateWorkerThread(device, extension)) {
        __atomic_store_n(&extension->WorkerRunning, 0u, __ATOMIC_RELEASE);
        started = false;
      }
    }
  }
  return started;
}

bool StopUpdateWorker(plat::DeviceObject* device) {
  DeviceExtension* extension = ExtensionOf(device);
  WorkerControlGuard guard(extension);
  if (extension->WorkerRunning == 0) return true;
  __atomic_store_n(&extension->WorkerRunning, 0u, __ATOMIC_RELEASE);
  plat::SetEvent(&extension->WorkerWakeEvent);
  if (extension->WorkerThread != nullptr) {
    plat::WaitForThread(extension->WorkerThread, plat::kWaitForever);
    plat::DereferenceObject(extension->WorkerThread);
    extension->WorkerThread = nullptr;
  }
  return true;
}

void SetDisplayModeWithWorkerStopped(plat::DeviceObject* device, std::uint32_t modeNumber) {
  SetDisplayModeWithWorkerStoppedChecked(device, modeNumber);
}

bool SetDisplayModeWithWorkerStoppedChecked(plat::DeviceObject* device, std::uint32_t modeNumber) {
  StopUpdateWorker(device);
  return SetDisplayModeChecked(device, modeNumber);
}

}  // namespace usbdisp
