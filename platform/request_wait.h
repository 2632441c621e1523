// Sending a request down and waiting for it to come back, written once for
// every platform on top of the request and event services.
#pragma once
#include "platform/io.h"

namespace plat {

// A completion routine whose context is a KernelEvent: sets the event and
// keeps the request, so the waiting sender finishes it.
[[nodiscard]] NtStatus SignalEventAndKeep(DeviceObject* device, Irp* irp, void* event);

// Sends a request whose next stack location the caller has set up and waits
// for it: the request's final status (never STATUS_PENDING).
[[nodiscard]] NtStatus SendAndWait(DeviceObject* target, Irp* irp);

// Copies this driver's stack location to the next one, passes the request
// down and waits; the caller completes it afterwards.
[[nodiscard]] NtStatus ForwardAndWait(DeviceObject* lower, Irp* irp);

// The same for a power request: starts the next power request and passes it
// through the power manager's call.
[[nodiscard]] NtStatus ForwardPowerAndWait(DeviceObject* lower, Irp* irp);

}  // namespace plat
