#include "tests/support/worker_idle.h"

#include <thread>

#include "platform/host/host.h"
#include "public/byte_order.h"
#include "public/ioctl_codes.h"
#include "platform/sync.h"

namespace usbdisp::testing {

namespace {

constexpr std::chrono::milliseconds kPoll{2};
// Any register does; this one has no side effect when read.
constexpr std::uint32_t kSyncRegister = 0xFCB0;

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

bool WaitForWorkerPasses(sim::Machine& machine, DeviceExtension* extension, plat::FileObject* file,
                         std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (WorkWaiting(extension)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kPoll);
  }
  for (int read = 0; read < 2; ++read) {
    std::vector<std::uint8_t> input(sizeof kSyncRegister);
    PutLe32(input.data(), kSyncRegister);
    std::vector<std::uint8_t> output(sizeof kSyncRegister);
    const sim::RequestResult result = machine.Io().DeviceIoControl(file, kIoctlReadRegister, input, output);
    if (!result.completed || !plat::NtSuccess(result.status)) return false;
  }
  // A read the worker did not take within its platform-time limit (a fast
  // clock on a loaded host) is made by the requester instead and proves
  // nothing; and work a pass queues for the next one (a display power-up's
  // whole desktop) is sent after the pass that served a read. The worker
  // holds WorkerPassMutex through every pass, so with the mutex held and
  // nothing waiting, everything taken has been sent.
  while (true) {
    plat::WaitForMutex(&extension->WorkerPassMutex);
    const bool waiting = WorkWaiting(extension);
    plat::ReleaseMutex(&extension->WorkerPassMutex);
    if (!waiting) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace usbdisp::testing
