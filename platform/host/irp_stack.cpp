// Reading and writing an IRP's fields and its current and next stack
// locations. These run in the driver that owns the IRP, so they take the
// IRP's lock only where the location index moves.
#include <mutex>

#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/host/irp_object.h"
#include "platform/usb.h"

namespace plat {
namespace {

using host::internal::StackLocation;

// Null is tested before the magic is read, so a null pointer is reported rather than dereferenced.
// Callers treat false as "already reported" and return a neutral value or do nothing.
bool IsIrp(const Irp* irp, const char* operation) {
  if (irp != nullptr && irp->magic == host::internal::kIrpMagic) return true;
  host::VerifierFail(std::string(operation) + ": not an IRP " + host::internal::PointerText(irp));
  return false;
}

// One shared instance, so its address can stand for "no location": CopyCurrentStackLocationToNext
// compares against it.
const StackLocation& Empty() {
  static const StackLocation empty;
  return empty;
}

// Valid indexes run from 0 to stackCount - 1. With three locations, index 3 is the requester's
// position above the stack and has no location to read, so the default one is returned after the
// report.
const StackLocation& Current(const Irp* irp, const char* operation) {
  if (!IsIrp(irp, operation)) return Empty();
  if (irp->current < 0 || irp->current >= irp->stackCount) {
    host::VerifierFail(std::string(operation) + ": the IRP has no current stack location");
    return Empty();
  }
  return irp->locations[static_cast<std::size_t>(irp->current)];
}

// The next lower driver's location has the smaller index. A current index equal to stackCount is
// accepted here, unlike in Current: the requester of a three-location IRP fills index 2. At index
// 0 nothing lies below.
StackLocation* Next(Irp* irp, const char* operation) {
  if (!IsIrp(irp, operation)) return nullptr;
  if (irp->current <= 0 || irp->current > irp->stackCount) {
    host::VerifierFail(std::string(operation) + ": the IRP has no next stack location (stack too small)");
    return nullptr;
  }
  return &irp->locations[static_cast<std::size_t>(irp->current - 1)];
}

}  // namespace

// The fallback is a failure status, so a bad pointer is not mistaken for a successful request.
NtStatus IrpStatus(const Irp* irp) { return IsIrp(irp, "IrpStatus") ? irp->status : kStatusUnsuccessful; }
std::uintptr_t IrpInformation(const Irp* irp) { return IsIrp(irp, "IrpInformation") ? irp->information : 0; }
void SetIrpStatus(Irp* irp, NtStatus status) {
  if (IsIrp(irp, "SetIrpStatus")) irp->status = status;
}
void SetIrpInformation(Irp* irp, std::uintptr_t information) {
  if (IsIrp(irp, "SetIrpInformation")) irp->information = information;
}
bool IrpPendingReturned(const Irp* irp) { return IsIrp(irp, "IrpPendingReturned") && irp->pendingReturned; }

// CompleteRequest copies this mark to pendingReturned as it passes the location, and carries it to
// the location above only when no completion routine is invoked. A routine that is invoked and
// lets completion continue must therefore pass the mark on itself by calling this.
void MarkIrpPending(Irp* irp) {
  if (!IsIrp(irp, "MarkIrpPending")) return;
  std::unique_lock lock(irp->lock);
  if (irp->current < 0 || irp->current >= irp->stackCount) {
    // The lock is dropped first so that the failure is reported without holding it.
    lock.unlock();
    host::VerifierFail("MarkIrpPending: the IRP has no current stack location (an IRP this driver allocated?)");
    return;
  }
  irp->locations[static_cast<std::size_t>(irp->current)].markedPending = true;
}

RequestorMode IrpRequestorMode(const Irp* irp) {
  return IsIrp(irp, "IrpRequestorMode") ? irp->requestorMode : RequestorMode::Kernel;
}
void* IrpSystemBuffer(const Irp* irp) { return IsIrp(irp, "IrpSystemBuffer") ? irp->systemBuffer : nullptr; }
Mdl* IrpMdl(const Irp* irp) { return IsIrp(irp, "IrpMdl") ? irp->mdl : nullptr; }

std::uint8_t IrpMajorFunction(const Irp* irp) { return Current(irp, "IrpMajorFunction").major; }
std::uint8_t IrpMinorFunction(const Irp* irp) { return Current(irp, "IrpMinorFunction").minor; }
FileObject* IrpFileObject(const Irp* irp) { return Current(irp, "IrpFileObject").fileObject; }
std::uint32_t IrpIoControlCode(const Irp* irp) { return Current(irp, "IrpIoControlCode").ioControlCode; }
std::uint32_t IrpInputBufferLength(const Irp* irp) { return Current(irp, "IrpInputBufferLength").inputLength; }
std::uint32_t IrpOutputBufferLength(const Irp* irp) { return Current(irp, "IrpOutputBufferLength").outputLength; }
std::uint32_t IrpWriteLength(const Irp* irp) { return Current(irp, "IrpWriteLength").writeLength; }
void* IrpArgument1(const Irp* irp) { return Current(irp, "IrpArgument1").argument1; }
PowerType IrpPowerType(const Irp* irp) { return Current(irp, "IrpPowerType").powerType; }
std::uint32_t IrpPowerState(const Irp* irp) { return Current(irp, "IrpPowerState").powerState; }
DeviceCapabilities* IrpCapabilities(const Irp* irp) { return Current(irp, "IrpCapabilities").capabilities; }

void CopyCurrentStackLocationToNext(Irp* irp) {
  const StackLocation& current = Current(irp, "CopyCurrentStackLocationToNext");
  StackLocation* next = Next(irp, "CopyCurrentStackLocationToNext");
  // Both helpers have reported by now; the address test keeps a default location from overwriting
  // the next one.
  if (next == nullptr || &current == &Empty()) return;
  *next = current;
  // Pending mark and completion routine belong to one location. Copied along, the routine would be
  // called once for each of the two locations.
  next->markedPending = false;
  next->routine = nullptr;
  next->context = nullptr;
  next->onSuccess = next->onError = next->onCancel = false;
}

// Moves the index up so that Next yields the location the caller was using: from 1 to 2, next is
// again 1. A completion routine set after this would replace the one stored there by the driver
// above.
void SkipCurrentStackLocation(Irp* irp) {
  if (!IsIrp(irp, "SkipCurrentStackLocation")) return;
  std::unique_lock lock(irp->lock);
  if (irp->current >= irp->stackCount) {
    lock.unlock();
    host::VerifierFail("SkipCurrentStackLocation: the IRP has no current stack location");
    return;
  }
  ++irp->current;
}

// Stored in the lower location because CompleteRequest takes the routine from the location it is
// leaving. Set it after CopyCurrentStackLocationToNext, which clears these fields. With all three
// flags false the routine is not called.
void SetCompletionRoutine(Irp* irp, CompletionRoutine routine, void* context, bool onSuccess, bool onError,
                          bool onCancel) {
  StackLocation* next = Next(irp, "SetCompletionRoutine");
  if (next == nullptr) return;
  next->routine = routine;
  next->context = context;
  next->onSuccess = onSuccess;
  next->onError = onError;
  next->onCancel = onCancel;
}

// Leaves the completion fields alone, so it may come before or after SetCompletionRoutine.
void SetNextStackSubmitUrb(Irp* irp, void* urb) {
  StackLocation* next = Next(irp, "SetNextStackSubmitUrb");
  if (next == nullptr) return;
  next->major = kIrpMjInternalDeviceControl;
  next->minor = 0;
  next->ioControlCode = kIoctlInternalUsbSubmitUrb;
  next->inputLength = 0;
  next->outputLength = 0;
  next->argument1 = urb;
  next->argument2 = nullptr;
}

void SetNextStackQueryCapabilities(Irp* irp, DeviceCapabilities* capabilities) {
  StackLocation* next = Next(irp, "SetNextStackQueryCapabilities");
  if (next == nullptr) return;
  next->major = kIrpMjPnp;
  next->minor = kIrpMnQueryCapabilities;
  // Only the pointer is stored; IrpCapabilities hands it back once this location is current.
  next->capabilities = capabilities;
}

}  // namespace plat
