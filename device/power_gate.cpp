/*
 * Counts the requests inside the gate under PowerGateLock and keeps two events in step with it:
 * PowerGateOpen is set while the gate is open, PowerGateIdle while the count is zero. Closing
 * first refuses new entries and then waits for the count to drain.
 */
#include "device/power_gate.h"

#include "platform/sync.h"

namespace usbdisp {

void InitializePowerGate(DeviceExtension* extension) {
  plat::InitializeSpinLock(&extension->PowerGateLock);
  extension->PowerGateRequests = 0;
  extension->PowerGateClosed = false;
  plat::InitializeEvent(&extension->PowerGateOpen, plat::EventType::Notification, true);
  plat::InitializeEvent(&extension->PowerGateIdle, plat::EventType::Notification, true);
}

bool TryEnterPowerGate(DeviceExtension* extension) {
  plat::SpinLockGuard guard(&extension->PowerGateLock);
  if (extension->PowerGateClosed) return false;
  if (++extension->PowerGateRequests == 1) plat::ClearEvent(&extension->PowerGateIdle);
  return true;
}

plat::NtStatus EnterPowerGate(DeviceExtension* extension) {
  if (TryEnterPowerGate(extension)) return plat::kStatusSuccess;
  // The wait's result is not examined, because the gate may close again before this thread runs;
  // only the second try decides.
  plat::WaitForEvent(&extension->PowerGateOpen, kPowerGateWait100ns);
  return TryEnterPowerGate(extension) ? plat::kStatusSuccess : plat::kStatusDevicePowerFailure;
}

void LeavePowerGate(DeviceExtension* extension) {
  plat::SpinLockGuard guard(&extension->PowerGateLock);
  if (--extension->PowerGateRequests == 0) plat::SetEvent(&extension->PowerGateIdle);
}

bool ClosePowerGate(DeviceExtension* extension) {
  {
    // The lock is dropped before the wait below, since LeavePowerGate needs it to count down and
    // signal idle.
    plat::SpinLockGuard guard(&extension->PowerGateLock);
    __atomic_store_n(&extension->PowerGateClosed, true, __ATOMIC_RELEASE);
    plat::ClearEvent(&extension->PowerGateOpen);
  }
  // After a timeout the gate still stays closed.
  return plat::WaitForEvent(&extension->PowerGateIdle, kPowerGateWait100ns) == plat::kStatusSuccess;
}

void OpenPowerGate(DeviceExtension* extension) {
  plat::SpinLockGuard guard(&extension->PowerGateLock);
  __atomic_store_n(&extension->PowerGateClosed, false, __ATOMIC_RELEASE);
  plat::SetEvent(&extension->PowerGateOpen);
  plat::SetEvent(&extension->WorkerWakeEvent);
}

}  // namespace usbdisp
