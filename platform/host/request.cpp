// Requests that the system builds: host requests for tests and the simulated
// machine, and the submit-URB request that the driver asks the system for.
#include <mutex>

#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/host/irp_object.h"
#include "platform/host/objects.h"
#include "platform/usb.h"

namespace plat {

// Builds two kinds of request and waits for one of them. A submit-URB request carries the caller's
// event and status block. A host request is filled from a RequestSpec by BuildRequest, sent with
// CallDriver and awaited through its own lock and condition until its state is Done; SendAndWait
// joins the last two steps.
Irp* BuildSubmitUrbRequest(DeviceObject* target, void* urb, KernelEvent* event, IoStatusBlock* ioStatus) {
  host::internal::CheckCaller("BuildSubmitUrbRequest", Irql::Passive);
  if (target == nullptr || target->magic != host::internal::kDeviceMagic) {
    host::VerifierFail("BuildSubmitUrbRequest: not a device object " + host::internal::PointerText(target));
    return nullptr;
  }
  Irp* irp = host::internal::NewIrp(StackSizeOf(target), host::internal::IrpKind::SubmitUrb);
  if (irp == nullptr) return nullptr;
  irp->event = event;
  irp->ioStatus = ioStatus;
  SetNextStackSubmitUrb(irp, urb);
  return irp;
}

}  // namespace plat

namespace plat::host {

Irp* BuildRequest(DeviceObject* target, const RequestSpec& params) {
  // Sized for the top of the stack, so devices attached above the target have stack locations too.
  DeviceObject* top = TopDeviceOf(target);
  if (top == nullptr) return nullptr;
  Irp* irp = internal::NewIrp(StackSizeOf(top), internal::IrpKind::Host);
  if (irp == nullptr) return nullptr;
  // The status a waiter sees if the request completes without anyone setting another.
  irp->status = kStatusNotSupported;
  irp->requestorMode = params.requestorMode;
  irp->systemBuffer = params.systemBuffer;
  irp->mdl = params.mdl;
  if (irp->stackCount == 0) return irp;
  // Locations are used from the highest index down: with a stackCount of 3 the first driver called
  // reads locations[2]. A count of 0 would index before the array, hence the return above.
  internal::StackLocation& first = irp->locations[irp->stackCount - 1u];
  first.major = params.majorFunction;
  first.minor = params.minorFunction;
  first.fileObject = params.fileObject;
  first.ioControlCode = params.ioControlCode;
  first.inputLength = params.inputLength;
  first.outputLength = params.outputLength;
  first.writeLength = params.writeLength;
  first.argument1 = params.argument1;
  first.powerType = params.powerType;
  first.powerState = params.powerState;
  first.capabilities = params.capabilities;
  return irp;
}

bool IrpCompleted(const Irp* irp) {
  if (!internal::CheckIrp(irp, "IrpCompleted")) return false;
  std::lock_guard guard(const_cast<Irp*>(irp)->lock);
  return irp->state == internal::IrpState::Done;
}

NtStatus WaitForRequest(Irp* irp, std::int64_t timeout100ns) {
  if (!internal::CheckIrp(irp, "WaitForRequest")) return kStatusInvalidParameter;
  if (irp->kind != internal::IrpKind::Host) {
    VerifierFail("WaitForRequest: only requests from BuildRequest can be waited for");
    return kStatusInvalidParameter;
  }
  // Fixed before the lock is taken, so time spent waiting for the lock counts towards the
  // time-out.
  const std::int64_t deadline = internal::DeadlineFor(timeout100ns);
  std::unique_lock lock(irp->lock);
  const bool done = internal::WaitUntil(lock, irp->doneCondition, deadline,
                                        [irp] { return irp->state == internal::IrpState::Done; });
  // The status is read with the lock still held. A time-out neither cancels nor frees the request,
  // which may still complete later.
  return done ? irp->status : kStatusTimeout;
}

NtStatus SendAndWait(DeviceObject* device, Irp* irp, std::int64_t timeout100ns) {
  (void)CallDriver(device, irp);  // the request's own status is waited for
  return WaitForRequest(irp, timeout100ns);
}

}  // namespace plat::host
