#include "transport/bulk_transfer.h"

#include "device/debug_print.h"
#include "device/io_reference.h"
#include "platform/memory.h"

namespace usbdisp {

namespace {

// The debug print's text for a USBD status.
const char* UsbdStatusText(plat::UsbdStatus status) {
  const char* name = plat::UsbdStatusName(status);
  return name != nullptr ? name : "(USBD status unknown)";
}

// Indexed by GoneReason.
constexpr const char* kGoneReasonTexts[] = {"", "STATUS_DEVICE_NOT_CONNECTED", "STATUS_CANCELLED",
                                            "USBD_STATUS_DEVICE_GONE"};

// Marks the adapter gone when the transfer's outcome says so, with the
// reason in the debug print of the routine that ran it.
GoneReason NoteDeviceGone(DeviceExtension* extension, const char* routine, plat::NtStatus result,
                          plat::UsbdStatus urbStatus) {
  const GoneReason reason = ClassifyDeviceGone(result, urbStatus);
  if (reason == GoneReason::None) return reason;
  DebugPrint(kDebugTransferFailure, "%s: %s\n", routine, kGoneReasonTexts[static_cast<int>(reason)]);
  MarkDeviceGone(extension);
  return reason;
}

// Sends the IRP down with the URB in its next stack location.
void PrepareSubmit(plat::Irp* irp, plat::UrbBulkOrInterruptTransfer* urb, plat::CompletionRoutine completion,
                   void* context) {
  plat::SetNextStackSubmitUrb(irp, urb);
  plat::SetCompletionRoutine(irp, completion, context, true, true, true);
}

// Waits for the request at most the transfer time-out; on time-out cancels
// it and waits for its completion routine, which always runs.
plat::NtStatus WaitOrCancel(plat::Irp* irp, plat::KernelEvent* done) {
  if (plat::WaitForEvent(done, kTransferTimeout100ns) == plat::kStatusTimeout) {
    plat::CancelIrp(irp);
    plat::WaitForEvent(done);
    return plat::kStatusCancelled;
  }
  return plat::IrpStatus(irp);
}

}  // namespace

GoneReason ClassifyDeviceGone(plat::NtStatus result, plat::UsbdStatus urbStatus) {
  if (result == plat::kStatusDeviceNotConnected || result == plat::kStatusNoSuchDevice) return GoneReason::Unplugged;
  // Only a transfer that ran out of time is cancelled: the adapter hangs.
  if (result == plat::kStatusCancelled) return GoneReason::NoAnswer;
  if (urbStatus == plat::kUsbdStatusDeviceGone) return GoneReason::BusSaysGone;
  return GoneReason::None;
}

void BuildBulkTransferUrb(plat::UrbBulkOrInterruptTransfer* urb, plat::UsbPipeHandle pipe, void* buffer,
                          plat::Mdl* mdl, std::uint32_t length, std::uint32_t flags) {
  plat::ZeroMemory(urb, sizeof *urb);
  urb->Hdr.Length = sizeof *urb;
  urb->Hdr.Function = plat::kUrbFunctionBulkOrInterruptTransfer;
  urb->PipeHandle = pipe;
  urb->TransferFlags = flags;
  urb->TransferBufferLength = length;
  urb->TransferBuffer = buffer;
  urb->TransferBufferMDL = mdl;
  urb->UrbLink = nullptr;
}

plat::NtStatus BulkTransferCompletion(plat::DeviceObject*, plat::Irp*, void* context) {
  plat::SetEvent(static_cast<plat::KernelEvent*>(context));
  return plat::kStatusMoreProcessingRequired;
}

plat::NtStatus UsbDoBulkTransfer(DeviceExtension* extension, plat::UsbPipeHandle pipe, void* buffer,
                                 std::uint32_t length, std::uint32_t directionFlags) {
  if (buffer == nullptr || length == 0) return plat::kStatusInvalidParameter;
  if (IsDeviceGone(extension)) return plat::kStatusInvalidDeviceState;
  const WorkingReference reference(extension);
  if (!reference.Held()) return plat::kStatusUnsuccessful;

  DataTransfer parts = {};
  parts.Urb = AllocateTransferUrb();
  parts.Irp = parts.Urb != nullptr ? AllocateTransferIrp(extension) : nullptr;
  if (parts.Irp == nullptr) {
    ReleaseDataTransfer(&parts);
    return plat::kStatusInsufficientResources;
  }
  plat::UrbBulkOrInterruptTransfer* urb = parts.Urb;
  plat::Irp* irp = parts.Irp;
  BuildBulkTransferUrb(urb, pipe, buffer, nullptr, length, directionFlags | plat::kUsbdShortTransferOk);

  plat::KernelEvent done;
  plat::InitializeEvent(&done, plat::EventType::Notification, false);
  PrepareSubmit(irp, urb, BulkTransferCompletion, &done);
  plat::NtStatus result = plat::CallDriver(extension->LowerDeviceObject, irp);
  if (result == plat::kStatusPending) result = WaitOrCancel(irp, &done);

  const plat::UsbdStatus urbStatus = urb->Hdr.Status;
  const GoneReason gone = NoteDeviceGone(extension, "UsbDoBulkTransfer", result, urbStatus);
  if (gone == GoneReason::Unplugged || gone == GoneReason::NoAnswer) {
    // The status the stack gave says it all and goes up unchanged.
  } else if (!plat::NtSuccess(result) || !plat::UsbdSuccess(urbStatus)) {
    DebugPrint(kDebugTransferFailure, "UsbDoBulkTransfer: Comes to  Unsuccessful Xfr\t\n");
    DebugPrint(kDebugTransferFailure, "Status : %s\n", UsbdStatusText(urbStatus));
    result = plat::kStatusUnsuccessful;
  } else if (urb->TransferBufferLength < length) {
    // A reply shorter than asked for would leave the caller's buffer partly
    // unfilled, and a packet the adapter took only in part is no command:
    // either way a failed transfer.
    DebugPrint(kDebugTransferFailure, "UsbDoBulkTransfer: short transfer, %u of %u bytes\n",
               static_cast<unsigned>(urb->TransferBufferLength), static_cast<unsigned>(length));
    result = plat::kStatusUnsuccessful;
  }

  ReleaseDataTransfer(&parts);
  return result;
}

plat::NtStatus DataTransferCompletion(plat::DeviceObject*, plat::Irp* irp, void* context) {
  auto* rw = static_cast<RwContext*>(context);
  if (!plat::NtSuccess(plat::IrpStatus(irp))) {
    plat::SetEvent(&rw->DoneEvent);
    return plat::kStatusMoreProcessingRequired;
  }
  const std::uint32_t moved = rw->Urb->TransferBufferLength;
  rw->Numxfer += moved;
  const std::uint32_t maxChunk = rw->DeviceExtension->MaxTransferSize;
  // Every chunk but the last carries MaxTransferSize bytes. After a short
  // one the rest would land at the wrong place in the adapter's stream, so
  // the transfer ends here and the caller sees the shortfall.
  if (rw->Length != 0 && moved < maxChunk) {
    plat::SetEvent(&rw->DoneEvent);
    return plat::kStatusMoreProcessingRequired;
  }
  if (rw->Length != 0) {
    const std::uint32_t chunk = rw->Length < maxChunk ? rw->Length : maxChunk;
    BuildBulkTransferUrb(rw->Urb, rw->PipeHandle, rw->VirtualAddress, nullptr, chunk, plat::kUsbdShortTransferOk);
    rw->Length -= chunk;
    rw->VirtualAddress += chunk;
    PrepareSubmit(irp, rw->Urb, DataTransferCompletion, rw);
    (void)plat::CallDriver(rw->DeviceExtension->LowerDeviceObject, irp);  // this routine sees the result
    return plat::kStatusMoreProcessingRequired;
  }
  plat::SetIrpInformation(irp, rw->Numxfer);
  plat::SetEvent(&rw->DoneEvent);
  return plat::kStatusMoreProcessingRequired;
}

plat::NtStatus UsbDoDataTransfer(DeviceExtension* extension, plat::UsbPipeHandle pipe, const void* buffer,
                                 std::uint32_t length) {
  if (IsDeviceGone(extension)) return plat::kStatusInvalidDeviceState;
  if (!IsWorking(extension)) return plat::kStatusUnsuccessful;
  return UsbContinueDataTransfer(extension, pipe, buffer, length);
}

plat::NtStatus UsbContinueDataTransfer(DeviceExtension* extension, plat::UsbPipeHandle pipe, const void* buffer,
                                       std::uint32_t length) {
  if (IsDeviceGone(extension)) return plat::kStatusInvalidDeviceState;
  // Not bound to the Working state: the pixels of a header already sent
  // follow a query-stop (see the declaration).
  const IoReference reference(extension);
  if (!reference.Held()) return plat::kStatusInvalidDeviceState;
  DataTransfer transfer = {};
  return PrepareDataTransfer(extension, &transfer) ? RunDataTransfer(extension, &transfer, pipe, buffer, length)
                                                   : plat::kStatusInsufficientResources;
}

bool PrepareDataTransfer(DeviceExtension* extension, DataTransfer* transfer) {
  *transfer = {};
  transfer->Urb = AllocateTransferUrb();
  transfer->Context = AllocateRwContext();
  transfer->Irp = (transfer->Urb != nullptr && transfer->Context != nullptr) ? AllocateTransferIrp(extension) : nullptr;
  if (transfer->Irp == nullptr) {
    ReleaseDataTransfer(transfer);
    return false;
  }
  return true;
}

plat::NtStatus RunDataTransfer(DeviceExtension* extension, DataTransfer* transfer, plat::UsbPipeHandle pipe,
                               const void* buffer, std::uint32_t length) {
  const IoReference reference(extension);
  if (IsDeviceGone(extension) || !reference.Held()) {
    ReleaseDataTransfer(transfer);
    return plat::kStatusInvalidDeviceState;
  }
  plat::UrbBulkOrInterruptTransfer* urb = transfer->Urb;
  RwContext* rw = transfer->Context;
  plat::Irp* irp = transfer->Irp;

  // The URB's buffer is only read for an outgoing transfer.
  auto* bytes = static_cast<std::uint8_t*>(const_cast<void*>(buffer));
  const std::uint32_t first = length < extension->MaxTransferSize ? length : extension->MaxTransferSize;
  BuildBulkTransferUrb(urb, pipe, bytes, nullptr, first, plat::kUsbdShortTransferOk);
  plat::ZeroMemory(rw, sizeof *rw);
  rw->Urb = urb;
  rw->Length = length - first;
  rw->Numxfer = 0;
  rw->VirtualAddress = bytes + first;
  rw->PipeHandle = pipe;
  rw->DeviceExtension = extension;
  plat::InitializeEvent(&rw->DoneEvent, plat::EventType::Notification, false);

  PrepareSubmit(irp, urb, DataTransferCompletion, rw);
  // The completion routine sets DoneEvent after the last chunk or the first
  // failure, also when the lower driver completed the first chunk at once
  // and a later one pends: waiting in every case keeps the URB and context
  // alive until the request is really done.
  (void)plat::CallDriver(extension->LowerDeviceObject, irp);
  plat::NtStatus result = WaitOrCancel(irp, &rw->DoneEvent);

  if (NoteDeviceGone(extension, "UsbDoDataTransfer", result, urb->Hdr.Status) == GoneReason::None &&
      plat::NtSuccess(result) && rw->Numxfer != length) {
    // The adapter took fewer bytes than it was sent: a failed transfer.
    DebugPrint(kDebugTransferFailure, "UsbDoDataTransfer: short transfer, %u of %u bytes\n",
               static_cast<unsigned>(rw->Numxfer), static_cast<unsigned>(length));
    result = plat::kStatusUnsuccessful;
  }

  ReleaseDataTransfer(transfer);
  return result;
}

}  // namespace usbdisp
