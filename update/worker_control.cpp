#include "update/worker_control.h"

#include "device/io_reference.h"
#include "device/shared_field.h"
#include "hw/mode_set.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "update/update_worker.h"

namespace usbdisp {

namespace {

// A display-power or overlay request posted between the start and the
// thread's first pass must survive, so the stale flags are cleared here,
// before WorkerRunning is set, instead of by the thread.
void ClearStaleRequests(DeviceExtension* extension) {
  plat::SpinLockGuard guard(&extension->WorkerRequestLock);
  extension->DisplayPowerPending = false;
  extension->OverlayRequestPending = false;
}

// The worker holds WorkerPassMutex through each pass: once the mutex is had,
// a pass that may have read the old frame buffer has ended, and the passes
// after it read the new one.
void AwaitPassInHand(DeviceExtension* extension) {
  plat::WaitForMutex(&extension->WorkerPassMutex);
  plat::ReleaseMutex(&extension->WorkerPassMutex);
}

bool CreateWorkerThread(plat::DeviceObject* device, DeviceExtension* extension) {
  plat::Handle handle = nullptr;
  if (!plat::NtSuccess(plat::CreateSystemThread(&handle, UpdateWorker, device))) return false;
  plat::ThreadObject* thread = nullptr;
  const plat::NtStatus referenced = plat::ReferenceThreadByHandle(handle, &thread);
  (void)plat::CloseHandle(handle);  // the reference, if taken, keeps the thread object
  // Without a reference there is nothing to wait for at the stop; the
  // thread still runs and is asked to end like any other.
  extension->WorkerThread = plat::NtSuccess(referenced) ? thread : nullptr;
  return true;
}

}  // namespace

bool StartUpdateWorker(plat::DeviceObject* device, void* frameBuffer) {
  DeviceExtension* extension = ExtensionOf(device);
  const WorkingReference reference(extension);
  if (!reference.Held()) return false;
  WorkerControlLock lock(extension);
  // Plug and Play and power change the state before they stop the worker
  // under this mutex: a start that got here after such a stop would leave a
  // worker that nobody stops.
  if (!IsWorking(extension)) return false;
  // A running worker reads the pointer without this mutex: one atomic store.
  void* const previous = LoadShared(extension->ClientFrameBuffer);
  StoreShared(extension->ClientFrameBuffer, frameBuffer);
  if (extension->WorkerRunning != 0) {
    if (previous != frameBuffer) AwaitPassInHand(extension);
    return true;
  }
  ClearStaleRequests(extension);
  __atomic_store_n(&extension->WorkerRunning, 1u, __ATOMIC_RELEASE);
  if (CreateWorkerThread(device, extension)) return true;
  __atomic_store_n(&extension->WorkerRunning, 0u, __ATOMIC_RELEASE);
  return false;
}

bool StopUpdateWorker(plat::DeviceObject* device) {
  DeviceExtension* extension = ExtensionOf(device);
  WorkerControlLock lock(extension);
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

ModeSetOutcome SetDisplayModeWithWorkerStoppedChecked(plat::DeviceObject* device, std::uint32_t modeNumber) {
  DeviceExtension* extension = ExtensionOf(device);
  // Held for the whole mode set: a start that comes meanwhile (a client
  // answering a power-up) waits until the new geometry is in place.
  WorkerControlLock lock(extension);
  ModeSetOutcome outcome{false, LoadShared(extension->WorkerRunning) != 0, LoadShared(extension->WorkerOwner)};
  StopUpdateWorker(device);
  outcome.Set = SetDisplayModeChecked(device, modeNumber);
  return outcome;
}

}  // namespace usbdisp
