#include "update/register_handover.h"

#include "platform/memory.h"
#include "transport/command_protocol.h"

namespace usbdisp {

namespace {

std::int64_t Now100ns() {
  return static_cast<std::int64_t>(plat::QueryTickCount() * plat::QueryTimeIncrement());
}

bool* PendingFlag(DeviceExtension* extension, RegisterAccessKind kind) {
  return kind == RegisterAccessKind::Read ? &extension->RegisterReadPending : &extension->RegisterWritePending;
}

// Fills the slot and raises the pending flag. The worker takes the flags
// under WorkerRequestLock, so filling under it too lets a requester later
// withdraw a request the worker has not taken, without a race.
void FillSlot(DeviceExtension* extension, RegisterAccessKind kind, std::uint16_t address, std::uint8_t value) {
  // A signal left by a request that was given up must not release this one.
  plat::ClearEvent(&extension->RegisterRequestDone);
  plat::SpinLockGuard guard(&extension->WorkerRequestLock);
  extension->RegisterRequestAddress = address;
  // A read starts from 0 so it never returns the byte of an earlier request.
  extension->RegisterRequestValue = kind == RegisterAccessKind::Write ? value : 0;
  *PendingFlag(extension, kind) = true;
}

bool TakenByWorker(DeviceExtension* extension, RegisterAccessKind kind) {
  plat::SpinLockGuard guard(&extension->WorkerRequestLock);
  return !*PendingFlag(extension, kind);
}

// Clears the flag if the worker has not taken the request yet.
bool Withdraw(DeviceExtension* extension, RegisterAccessKind kind) {
  plat::SpinLockGuard guard(&extension->WorkerRequestLock);
  bool* pending = PendingFlag(extension, kind);
  if (!*pending) return false;
  *pending = false;
  return true;
}

bool ClaimSlot(DeviceExtension* extension, std::int64_t deadline) {
  while (plat::InterlockedCompareExchange(&extension->RegisterSlotBusy, 1, 0) != 0) {
    if (!WorkerServesRegisters(extension) || Now100ns() >= deadline) return false;
    plat::Delay(kRegisterSlotPollMicroseconds);
  }
  return true;
}

// True when the worker carried the request out. A request the worker has
// taken is always carried out, or released by the worker's stop sequence,
// so from then on the requester waits for it whatever the deadline: giving
// up would make the access a second time, and leave the worker to serve the
// stale request with the next requester's address and value.
bool AwaitWorker(DeviceExtension* extension, RegisterAccessKind kind, std::int64_t deadline) {
  for (;;) {
    const plat::NtStatus waited = plat::WaitForEvent(&extension->RegisterRequestDone, kRegisterHandOverSlice100ns);
    const bool taken = TakenByWorker(extension, kind);
    // A signal while the flag is still up belongs to an earlier request.
    if (waited == plat::kStatusSuccess && taken) return true;
    if (taken) continue;
    const bool late = Now100ns() >= deadline;
    if ((!WorkerServesRegisters(extension) || late) && Withdraw(extension, kind)) return false;
  }
}

}  // namespace

bool WorkerServesRegisters(const DeviceExtension* extension) {
  return __atomic_load_n(&extension->WorkerRunning, __ATOMIC_ACQUIRE) != 0 &&
         !__atomic_load_n(&extension->DeviceGone, __ATOMIC_ACQUIRE) && IsWorking(extension);
}

HandOver HandRegisterAccessToWorker(DeviceExtension* extension, RegisterAccessKind kind, std::uint16_t address,
                                    std::uint8_t* value) {
  if (!WorkerServesRegisters(extension)) return HandOver::NotTaken;
  const std::int64_t deadline = Now100ns() + kRegisterHandOverDeadline100ns;
  if (!ClaimSlot(extension, deadline)) return HandOver::NotTaken;
  FillSlot(extension, kind, address, *value);
  HandOver result = HandOver::NotTaken;
  if (AwaitWorker(extension, kind, deadline)) {
    result = extension->RegisterRequestSucceeded ? HandOver::Done : HandOver::Failed;
    if (result == HandOver::Done && kind == RegisterAccessKind::Read) *value = extension->RegisterRequestValue;
  }
  plat::InterlockedExchange(&extension->RegisterSlotBusy, 0);
  return result;
}

void TakeRegisterRequests(DeviceExtension* extension, NotedRegisterAccess* noted) {
  if (extension->RegisterReadPending) {
    extension->RegisterReadPending = false;
    noted->Read = true;
  }
  if (extension->RegisterWritePending) {
    extension->RegisterWritePending = false;
    noted->Write = true;
  }
}

void ServeRegisterRequests(DeviceExtension* extension, NotedRegisterAccess* noted) {
  if (noted->Read) {
    std::uint8_t value = 0;
    extension->RegisterRequestSucceeded = ReadRegister(extension, extension->RegisterRequestAddress, &value);
    extension->RegisterRequestValue = value;
    noted->Read = false;
    plat::SetEvent(&extension->RegisterRequestDone);
  }
  if (noted->Write) {
    extension->RegisterRequestSucceeded =
        WriteRegisterChecked(extension, extension->RegisterRequestAddress, extension->RegisterRequestValue);
    noted->Write = false;
    plat::SetEvent(&extension->RegisterRequestDone);
  }
}

}  // namespace usbdisp
