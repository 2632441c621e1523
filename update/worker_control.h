// Starting and stopping the update worker thread. Both take
// WorkerControlMutex, so concurrent callers (Plug and Play, power, the
// clients' entries, a detach) see one consistent worker.
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "platform/sync.h"

namespace usbdisp {

// Holds WorkerControlMutex for a scope: a caller that decides on the
// worker's state (who owns it, whether to stop it) holds it across the
// decision and the start or stop. The mutex is recursive, so the start and
// stop below may be called inside.
class WorkerControlLock {
 public:
  explicit WorkerControlLock(DeviceExtension* extension) : mutex_(&extension->WorkerControlMutex) {
    plat::WaitForMutex(mutex_);
  }
  ~WorkerControlLock() { plat::ReleaseMutex(mutex_); }
  WorkerControlLock(const WorkerControlLock&) = delete;
  WorkerControlLock& operator=(const WorkerControlLock&) = delete;

 private:
  plat::KernelMutex* mutex_;
};

// Records the frame buffer and creates the worker unless one runs. A
// running worker pointed at another buffer has finished its pass in hand
// when this returns, so the caller may free the old buffer. False when the
// device is not working or the thread cannot be created.
[[nodiscard]] bool StartUpdateWorker(plat::DeviceObject* device, void* frameBuffer);

// Ends the worker and waits for its thread; true. Safe to call when no
// worker runs and from several threads at once.
bool StopUpdateWorker(plat::DeviceObject* device);

// A mode set changes the frame's geometry and clears the frame on the
// DataPipe: the worker is stopped first and no start gets in until the mode
// is set, so it never reads the client's buffer with a geometry the buffer
// does not have nor interleaves its pixels with the clear. The client's
// start entry starts it again.
void SetDisplayModeWithWorkerStopped(plat::DeviceObject* device, std::uint32_t modeNumber);

// The same mode set, with what became of the worker: one that was stopped
// is not started again (its buffer has the old geometry), so whoever asked
// for the mode tells the worker's owner.
struct ModeSetOutcome {
  bool Set;                   // every packet of the mode set went out
  bool StoppedWorker;         // a running worker was stopped for it
  std::uint32_t WorkerOwner;  // whose worker that was (0 primary, 1 secondary)
};
ModeSetOutcome SetDisplayModeWithWorkerStoppedChecked(plat::DeviceObject* device, std::uint32_t modeNumber);

}  // namespace usbdisp
