// Power IRPs as the power manager sends them: built for the top of a
// device's stack and sent from a thread of their own, never inside the
// caller's dispatch; the caller's routine runs once the IRP completes.
#pragma once
// The toolchain's kernel headers, as the driver's platform layer includes them.
#include "platform/windows/kernel.h"

namespace winebus {

// Runs `routine(context)` on a new system thread; false when none starts.
bool StartThread(PKSTART_ROUTINE routine, void* context);

// Sends a power IRP of `minorFunction` for `state` to the top of the stack
// `device` is in; STATUS_PENDING once it is on its way, and `completion`
// (if any) gets the device, the request and the IRP's final status.
NTSTATUS StartPowerIrp(DEVICE_OBJECT* device, UCHAR minorFunction, POWER_STATE_TYPE type, POWER_STATE state,
                       PREQUEST_POWER_COMPLETE completion, void* context, IRP** irp);

// A system power IRP to the stack `device` is in, waited for; the IRP's
// final status.
NTSTATUS SystemPowerAndWait(DEVICE_OBJECT* device, UCHAR minorFunction, SYSTEM_POWER_STATE state);

}  // namespace winebus
