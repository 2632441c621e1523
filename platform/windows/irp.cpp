// Requests: allocation, passing down, completion and the request's own fields.
#include "platform/windows/kernel.h"

namespace plat {

using windows::FromKernel;
using windows::ToKernel;

// Wraps the I/O manager's calls on a request and gives typed access to its status, buffers and
// flags. Each function works directly on the kernel's own IRP, so a value set here is what the
// other drivers in the stack see. A request from AllocateIrp is released with FreeIrp, while one
// from BuildSubmitUrbRequest belongs to the system once sent.
Irp* AllocateIrp(std::uint8_t stackSize) { return FromKernel(IoAllocateIrp(static_cast<CCHAR>(stackSize), FALSE)); }

void FreeIrp(Irp* irp) { IoFreeIrp(ToKernel(irp)); }

// The lower driver may complete the request before this returns, so the caller must not touch it
// afterwards unless a completion routine has kept it.
NtStatus CallDriver(DeviceObject* device, Irp* irp) { return IofCallDriver(ToKernel(device), ToKernel(irp)); }

void CompleteRequest(Irp* irp) { IofCompleteRequest(ToKernel(irp), IO_NO_INCREMENT); }

bool CancelIrp(Irp* irp) { return IoCancelIrp(ToKernel(irp)) != FALSE; }

NtStatus IrpStatus(const Irp* irp) { return ToKernel(irp)->IoStatus.Status; }

std::uintptr_t IrpInformation(const Irp* irp) { return ToKernel(irp)->IoStatus.Information; }

void SetIrpStatus(Irp* irp, NtStatus status) { ToKernel(irp)->IoStatus.Status = status; }

void SetIrpInformation(Irp* irp, std::uintptr_t information) { ToKernel(irp)->IoStatus.Information = information; }

bool IrpPendingReturned(const Irp* irp) { return ToKernel(irp)->PendingReturned != FALSE; }

// The mark is set in the current stack location, so it must precede handing the request on, and
// the dispatch routine must then return pending.
void MarkIrpPending(Irp* irp) { IoMarkIrpPending(ToKernel(irp)); }

RequestorMode IrpRequestorMode(const Irp* irp) {
  return ToKernel(irp)->RequestorMode == KernelMode ? RequestorMode::Kernel : RequestorMode::User;
}

void* IrpSystemBuffer(const Irp* irp) { return ToKernel(irp)->AssociatedIrp.SystemBuffer; }

Mdl* IrpMdl(const Irp* irp) { return FromKernel(ToKernel(irp)->MdlAddress); }

// The system builds the request with the caller's event and status block and
// frees it at completion.
Irp* BuildSubmitUrbRequest(DeviceObject* target, void* urb, KernelEvent* event, IoStatusBlock* ioStatus) {
  PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, ToKernel(target), nullptr, 0, nullptr, 0,
                                           TRUE, ToKernel(event), ToKernel(ioStatus));
  if (irp == nullptr) return nullptr;
  // The next location becomes the target's current one when the request is sent, which is where
  // its driver looks for the URB.
  IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
  return FromKernel(irp);
}

}  // namespace plat
