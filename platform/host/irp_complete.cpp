// Completing a request: walks up the stack locations from the current one,
// propagating "pending returned" and calling the completion routines whose
// flags match, until a routine keeps the IRP (more processing required) or
// completion runs off the top.
#include <mutex>

#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/host/irp_object.h"
#include "platform/host/objects.h"

namespace plat {
namespace {

using host::internal::IrpKind;
using host::internal::IrpState;

void Report(std::vector<std::string>& faults) {
  for (const std::string& fault : faults) host::VerifierFail(fault);
  faults.clear();
}

bool RoutineWanted(const host::internal::StackLocation& location, const Irp* irp) {
  const bool success = NtSuccess(irp->status);
  const bool cancelled = irp->status == kStatusCancelled || irp->cancel;
  return (success && location.onSuccess) || (!success && location.onError) || (cancelled && location.onCancel);
}

// Plug and Play and power completions may run at dispatch level on Windows
// (the lower driver completes from its DPC); they always do here, so a
// routine that needs a lower level is caught.
NtStatus RunCompletionRoutine(CompletionRoutine routine, DeviceObject* device, Irp* irp, void* context,
                              bool atDispatch) {
  if (!atDispatch || CurrentIrql() >= Irql::Dispatch) return routine(device, irp, context);
  const Irql previous = host::RaiseIrql(Irql::Dispatch);
  const NtStatus result = routine(device, irp, context);
  host::LowerIrql(previous);
  return result;
}

// Completion ran off the top: the requester's part.
void FinishAtTop(Irp* irp, std::unique_lock<std::mutex>& lock, std::vector<std::string>& faults) {
  irp->state = IrpState::Done;
  switch (irp->kind) {
    case IrpKind::SubmitUrb: {
      KernelEvent* event = irp->event;
      if (irp->ioStatus != nullptr) {
        irp->ioStatus->Status = irp->status;
        irp->ioStatus->Information = irp->information;
      }
      lock.unlock();
      Report(faults);
      host::internal::ReleaseIrp(irp, "completion of a submit-URB request");
      if (event != nullptr) SetEvent(event);
      return;
    }
    case IrpKind::Host:
      // Notified under the lock: once it is released the requester may free the IRP.
      irp->doneCondition.notify_all();
      lock.unlock();
      Report(faults);
      return;
    case IrpKind::Allocated:
      faults.push_back(
          "CompleteRequest: an IRP from AllocateIrp completed past its top location; its completion routine must "
          "return STATUS_MORE_PROCESSING_REQUIRED and its allocator free it");
      lock.unlock();
      Report(faults);
      return;
  }
}

}  // namespace

void CompleteRequest(Irp* irp) {
  if (!host::internal::CheckIrp(irp, "CompleteRequest")) return;
  std::vector<std::string> faults;
  std::unique_lock lock(irp->lock);
  if (irp->state != IrpState::Owned) {
    lock.unlock();
    host::VerifierFail("CompleteRequest: IRP " + host::internal::PointerText(irp) + " completed twice");
    return;
  }
  if (irp->current >= irp->stackCount) {
    lock.unlock();
    host::VerifierFail("CompleteRequest: IRP " + host::internal::PointerText(irp) +
                       " completed by its requester without having been sent to a driver");
    return;
  }
  if (irp->cancelHandler) {
    faults.push_back("CompleteRequest: IRP " + host::internal::PointerText(irp) +
                     " completed with a cancel handler still set");
    irp->cancelHandler = nullptr;
  }
  irp->state = IrpState::Completing;
  ++irp->touches;

  while (irp->current < irp->stackCount) {
    const auto index = static_cast<std::size_t>(irp->current);
    host::internal::StackLocation& location = irp->locations[index];
    host::internal::LocationCheck& check = irp->checks[index];
    if (check.returnedPending && !location.markedPending) {
      faults.push_back("CompleteRequest: a dispatch routine for major function " + host::internal::Hex(location.major) +
                       " returned STATUS_PENDING without marking the IRP pending");
    }
    check.passedGeneration = check.generation;
    check.markedAtPass = location.markedPending;
    check.returnedPending = false;
    irp->pendingReturned = location.markedPending;

    const bool invoke = location.routine != nullptr && RoutineWanted(location, irp);
    const bool atDispatch = location.major == kIrpMjPnp || location.major == kIrpMjPower;
    const CompletionRoutine routine = location.routine;
    void* const context = location.context;
    // The location is spent; a resubmission starts it afresh.
    location.markedPending = false;
    location.routine = nullptr;
    location.context = nullptr;
    location.onSuccess = location.onError = location.onCancel = false;
    ++irp->current;

    if (!invoke) {
      if (irp->pendingReturned && irp->current < irp->stackCount) {
        irp->locations[static_cast<std::size_t>(irp->current)].markedPending = true;
      }
      continue;
    }
    // The routine runs as the owner of the location above: it gets that
    // location's device (none at the top) and owns the IRP meanwhile.
    DeviceObject* device =
        irp->current < irp->stackCount ? irp->locations[static_cast<std::size_t>(irp->current)].device : nullptr;
    irp->state = IrpState::Owned;
    const std::uint64_t touches = ++irp->touches;
    lock.unlock();
    Report(faults);
    const NtStatus result = RunCompletionRoutine(routine, device, irp, context, atDispatch);
    if (result == kStatusMoreProcessingRequired) return;  // the routine's driver owns it again
    lock.lock();
    if (irp->state != IrpState::Owned || irp->touches != touches) {
      lock.unlock();
      host::VerifierFail(
          "CompleteRequest: a completion routine passed the IRP on or completed it, yet did not return "
          "STATUS_MORE_PROCESSING_REQUIRED");
      return;
    }
    irp->state = IrpState::Completing;
  }
  FinishAtTop(irp, lock, faults);
}

}  // namespace plat
