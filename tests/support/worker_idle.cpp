#include "tests/support/worker_idle.h"

#include <thread>

#include "platform/host/host.h"
#include "platform/sync.h"

namespace usbdisp::testing {

namespace {

constexpr std::chrono::milliseconds kPoll{2};

// Work is waiting for the worker; read under the locks its producers hold.
bool WorkWaiting(DeviceExtension* extension) {
  bool waiting = false;
  {
    plat::SpinLockGuard queue(&extension->UpdateQueueLock);
    waiting = extension->UpdateQueueHead != extension->UpdateQueueTail;
  }
  {
    plat::SpinLockGuard requests(&extension->WorkerRequestLock);
    waiting = waiting || extension->OverlayRequestPending || extension->ImageRequestPending ||
              extension->DisplayPowerPending;
  }
  return waiting;
}

}  // namespace

bool WaitForIdleWorker(sim::Machine& machine, DeviceExtension* extension, std::chrono::milliseconds deadline,
                       std::int64_t quiet100ns) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  std::uint64_t seen = machine.Bus().TransferCount();
  std::int64_t quietSince = plat::host::Now100ns();
  while (std::chrono::steady_clock::now() < end) {
    const std::uint64_t count = machine.Bus().TransferCount();
    const std::int64_t now = plat::host::Now100ns();
    const bool busy = extension != nullptr && WorkWaiting(extension);
    if (count != seen || busy || machine.Bus().HeldRequests() != 0) {
      seen = count;
      quietSince = now;
    } else if (now - quietSince >= quiet100ns) {
      return true;
    }
    std::this_thread::sleep_for(kPoll);
  }
  return false;
}

}  // namespace usbdisp::testing
