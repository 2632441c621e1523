/*
 * Sends a power IRP to the top of a device's stack from a thread of its own, so the caller gets
 * STATUS_PENDING without running the drivers' dispatch code itself. One heap request passes from
 * the starting call through that thread to the completion routine, which runs the callback and
 * then frees everything. The system-power call turns that callback into a blocking wait.
 */
#include "rigs/windows/wine/power_requests.h"

#include <new>

namespace winebus {
namespace {

struct PowerRequest {
  DEVICE_OBJECT* target;  // the device named in the request
  DEVICE_OBJECT* top;     // the top of its stack, referenced
  UCHAR minorFunction;
  POWER_STATE state;
  PREQUEST_POWER_COMPLETE completion;
  void* context;
  IRP* irp;
};

// The callback runs before the cleanup because it is handed the status block inside the IRP.
NTSTATUS NTAPI PowerIrpDone(DEVICE_OBJECT*, IRP* irp, void* context) {
  auto* request = static_cast<PowerRequest*>(context);
  if (request->completion != nullptr) {
    request->completion(request->target, request->minorFunction, request->state, request->context, &irp->IoStatus);
  }
  IoFreeIrp(irp);
  ObDereferenceObject(request->top);
  delete request;
  // Stops the I/O manager from touching the IRP, which is already freed.
  return STATUS_MORE_PROCESSING_REQUIRED;
}

void NTAPI SendPowerIrp(void* context) {
  auto* request = static_cast<PowerRequest*>(context);
  // Completion may delete the request before this call returns, so nothing may use it afterwards.
  PoCallDriver(request->top, request->irp);
}

struct Waiter {
  KEVENT done;
  NTSTATUS status;
};

void NTAPI SystemPowerDone(DEVICE_OBJECT*, UCHAR, POWER_STATE, void* context, IO_STATUS_BLOCK* status) {
  auto* waiter = static_cast<Waiter*>(context);
  // Stored before the event is set: the waiter's stack frame may be gone once it wakes.
  waiter->status = status->Status;
  KeSetEvent(&waiter->done, IO_NO_INCREMENT, FALSE);
}

}  // namespace

bool StartThread(PKSTART_ROUTINE routine, void* context) {
  HANDLE thread = nullptr;
  if (!NT_SUCCESS(PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, routine, context))) {
    return false;
  }
  ZwClose(thread);
  return true;
}

NTSTATUS StartPowerIrp(DEVICE_OBJECT* device, UCHAR minorFunction, POWER_STATE_TYPE type, POWER_STATE state,
                       PREQUEST_POWER_COMPLETE completion, void* context, IRP** irpOut) {
  DEVICE_OBJECT* top = IoGetAttachedDeviceReference(device);
  IRP* irp = IoAllocateIrp(top->StackSize, FALSE);
  auto* request = irp == nullptr ? nullptr
                                 : new (std::nothrow) PowerRequest{device, top, minorFunction, state, completion,
                                                                   context, irp};
  if (request == nullptr) {
    if (irp != nullptr) IoFreeIrp(irp);
    ObDereferenceObject(top);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  IO_STACK_LOCATION* stack = IoGetNextIrpStackLocation(irp);
  stack->MajorFunction = IRP_MJ_POWER;
  stack->MinorFunction = minorFunction;
  stack->Parameters.Power.Type = type;
  stack->Parameters.Power.State = state;
  IoSetCompletionRoutine(irp, PowerIrpDone, request, TRUE, TRUE, TRUE);
  // Handed out before the thread starts, since the IRP may complete and be freed from then on.
  if (irpOut != nullptr) *irpOut = irp;
  // With no thread the completion routine never runs, so its cleanup happens here and the callback
  // is not called.
  if (!StartThread(SendPowerIrp, request)) {
    IoFreeIrp(irp);
    ObDereferenceObject(top);
    delete request;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  return STATUS_PENDING;
}

NTSTATUS SystemPowerAndWait(DEVICE_OBJECT* device, UCHAR minorFunction, SYSTEM_POWER_STATE systemState) {
  Waiter waiter;
  KeInitializeEvent(&waiter.done, NotificationEvent, FALSE);
  waiter.status = STATUS_PENDING;
  POWER_STATE state;
  state.SystemState = systemState;
  const NTSTATUS status =
      StartPowerIrp(device, minorFunction, SystemPowerState, state, SystemPowerDone, &waiter, nullptr);
  // STATUS_PENDING passes NT_SUCCESS, so this returns only when nothing was sent and the event
  // would never be set.
  if (!NT_SUCCESS(status)) return status;
  // Unbounded: the waiter lives on this stack until the IRP completes (the
  // harness bounds the whole run).
  KeWaitForSingleObject(&waiter.done, Executive, KernelMode, FALSE, nullptr);
  return waiter.status;
}

}  // namespace winebus
