#include "client/client_updates.h"

#include "device/io_reference.h"
#include "update/worker_control.h"

namespace usbdisp {

namespace {

bool WorkerRuns(const DeviceExtension* extension) { return LoadShared(extension->WorkerRunning) != 0; }

bool OwnsWorker(const DeviceExtension* extension, ClientSide side) {
  return (LoadShared(extension->WorkerOwner) != 0) == (side == ClientSide::Secondary);
}

}  // namespace

// The owner and the worker change together under WorkerControlMutex, so two
// tables starting at once never leave one's buffer with the other's owner.
bool StartClientUpdates(plat::DeviceObject* device, ClientSide side, void* frameBuffer) {
  DeviceExtension* extension = ExtensionOf(device);
  const WorkerControlLock lock(extension);
  if (WorkerRuns(extension) && !OwnsWorker(extension, side)) StopUpdateWorker(device);
  StoreShared(extension->WorkerOwner, static_cast<std::uint32_t>(side));
  return StartUpdateWorker(device, frameBuffer);
}

bool StopClientUpdates(plat::DeviceObject* device, ClientSide side) {
  DeviceExtension* extension = ExtensionOf(device);
  if (!IsWorking(extension)) return false;
  const WorkerControlLock lock(extension);
  const bool stops = WorkerRuns(extension) ? OwnsWorker(extension, side)
                                           : IsSideActive(extension, side) && OwnsWorker(extension, side);
  if (!stops) return false;
  IoReference reference(extension);
  if (!reference.Held()) return false;
  return StopUpdateWorker(device);
}

}  // namespace usbdisp
