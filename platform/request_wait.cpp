/*
 * Turns asynchronous sends into blocking ones. Each sender keeps an event in its own stack frame,
 * sets a completion routine that signals it, and waits only if the send is pending. The routine
 * also halts completion, so the sender can still read the request's final status and must finish
 * it afterwards.
 */
#include "platform/request_wait.h"

#include "platform/power.h"
#include "platform/sync.h"

namespace plat {
namespace {

NtStatus WaitIfPending(NtStatus sent, KernelEvent* done, Irp* irp) {
  // Waits without a time-out, because the event must not leave scope while the completion routine
  // may still set it.
  if (sent == kStatusPending) WaitForEvent(done);
  return IrpStatus(irp);
}

}  // namespace

NtStatus SignalEventAndKeep(DeviceObject*, Irp*, void* event) {
  SetEvent(static_cast<KernelEvent*>(event));
  return kStatusMoreProcessingRequired;
}

NtStatus SendAndWait(DeviceObject* target, Irp* irp) {
  KernelEvent done;
  InitializeEvent(&done, EventType::Notification, false);
  SetCompletionRoutine(irp, SignalEventAndKeep, &done, true, true, true);
  return WaitIfPending(CallDriver(target, irp), &done, irp);
}

NtStatus ForwardAndWait(DeviceObject* lower, Irp* irp) {
  CopyCurrentStackLocationToNext(irp);
  return SendAndWait(lower, irp);
}

NtStatus ForwardPowerAndWait(DeviceObject* lower, Irp* irp) {
  KernelEvent done;
  InitializeEvent(&done, EventType::Notification, false);
  // Must precede SetCompletionRoutine, which also writes to the next stack location.
  CopyCurrentStackLocationToNext(irp);
  StartNextPowerIrp(irp);
  SetCompletionRoutine(irp, SignalEventAndKeep, &done, true, true, true);
  return WaitIfPending(CallPowerDriver(lower, irp), &done, irp);
}

}  // namespace plat
