// Holds back everything that talks to the adapter while it is powered down:
// control requests, pipe writes, client calls and the update worker's
// passes. A power-down closes the gate and waits (bounded) until the work
// already inside has left, so none of it loses its reply to the adapter's
// power loss; requests that arrive while the gate is closed wait for the
// power-up, within a limit.
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "platform/status.h"

namespace usbdisp {

// How long a power-down waits for requests inside, and a request for the
// gate to open: the transfer limit, so a request never outwaits a transfer.
constexpr std::int64_t kPowerGateWait100ns = 10 * plat::kHundredNsPerSecond;

void InitializePowerGate(DeviceExtension* extension);
// STATUS_SUCCESS once inside; STATUS_DEVICE_POWER_FAILURE when the gate stayed
// closed for the whole wait. Every success is paired with LeavePowerGate.
[[nodiscard]] plat::NtStatus EnterPowerGate(DeviceExtension* extension);
// Enters only if the gate is open now; never waits.
[[nodiscard]] bool TryEnterPowerGate(DeviceExtension* extension);
void LeavePowerGate(DeviceExtension* extension);
// Closes the gate and waits for the requests inside; false when some were
// still inside at the end of the wait.
[[nodiscard]] bool ClosePowerGate(DeviceExtension* extension);
// Opens the gate and wakes the update worker, which waits on its wake event
// while the gate is closed.
void OpenPowerGate(DeviceExtension* extension);

// The gate for one scope: entered (waiting within the limit) on
// construction, left on destruction if it was entered.
class PowerGatePass {
 public:
  explicit PowerGatePass(DeviceExtension* extension) : extension_(extension), status_(EnterPowerGate(extension)) {}
  ~PowerGatePass() {
    if (Entered()) LeavePowerGate(extension_);
  }
  PowerGatePass(const PowerGatePass&) = delete;
  PowerGatePass& operator=(const PowerGatePass&) = delete;
  [[nodiscard]] bool Entered() const { return status_ == plat::kStatusSuccess; }
  [[nodiscard]] plat::NtStatus Status() const { return status_; }

 private:
  DeviceExtension* extension_;
  plat::NtStatus status_;
};

}  // namespace usbdisp
