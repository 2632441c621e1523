// Holds control requests back while the adapter is powered down. A power-down
// closes the gate and waits (bounded) until the requests already inside have
// left, so none of them loses its reply to the adapter's power loss; requests
// that arrive while the gate is closed wait for the power-up, within a limit.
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
plat::NtStatus EnterPowerGate(DeviceExtension* extension);
void LeavePowerGate(DeviceExtension* extension);
// Closes the gate and waits for the requests inside; false when some were
// still inside at the end of the wait.
bool ClosePowerGate(DeviceExtension* extension);
void OpenPowerGate(DeviceExtension* extension);

}  // namespace usbdisp
