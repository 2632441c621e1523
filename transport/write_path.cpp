#include "transport/write_path.h"

#include "device/debug_print.h"
#include "device/io_count.h"
#include "device/io_reference.h"
#include "device/pipe_handle.h"
#include "device/power_gate.h"
#include "device/request_completion.h"
#include "platform/memory.h"
#include "platform/pool.h"
#include "transport/bulk_transfer.h"
#include "transport/transfer_parts.h"

namespace usbdisp {

namespace {

// Frees what the write has taken and completes the request; the caller's
// reference goes after, at the end of its scope.
plat::NtStatus EndEarly(DataTransfer* parts, plat::Irp* irp, plat::NtStatus status) {
  ReleaseDataTransfer(parts);
  CompleteWithStatus(irp, status);
  DebugPrint(kDebugTrace, "BulkUsb_DispatchReadWrite - ends\n");
  return status;
}

unsigned LowBits(const void* address) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(address));
}

std::uint32_t StageLength(std::uint32_t remaining, std::uint32_t maxTransfer) {
  return remaining < maxTransfer ? remaining : maxTransfer;
}

void SubmitStage(plat::Irp* irp, RwContext* rw) {
  plat::SetNextStackSubmitUrb(irp, rw->Urb);
  plat::SetCompletionRoutine(irp, BulkUsb_ReadWriteCompletion, rw, true, true, true);
}

}  // namespace

plat::NtStatus Orlimb_Write(plat::DeviceObject* device, plat::Irp* irp) {
  DeviceExtension* extension = ExtensionOf(device);
  plat::FileObject* file = plat::IrpFileObject(irp);
  DebugPrint(kDebugTrace, "Orlimb_Write - begins\n");
  // A stop or removal that begins later waits for this write before it
  // frees the interface record the pipe is looked up in.
  WorkingReference reference(extension);
  DataTransfer parts = {};
  if (!reference.Held()) {
    DebugPrint(kDebugWriteError, "Invalid device state\n");
    return EndEarly(&parts, irp, plat::kStatusInvalidDeviceState);
  }
  std::uint32_t pipeIndex = 0;
  const plat::UsbPipeInformation* pipe = nullptr;
  if (file != nullptr && PipeIndexFromContext(plat::FileObjectContext(file), &pipeIndex)) {
    pipe = PipeOfIndex(extension->InterfaceInfo, pipeIndex);
  }
  if (pipe == nullptr) return CompleteWithStatus(irp, plat::kStatusInvalidHandle);
  NoteFrameMemoryWritten(extension);  // the bytes may be pixels for the frame
  parts.Context = AllocateRwContext();
  RwContext* rw = parts.Context;
  if (rw == nullptr) {
    DebugPrint(kDebugWriteError, "Failed to alloc mem for rwContext\n");
    return EndEarly(&parts, irp, plat::kStatusInsufficientResources);
  }
  plat::ZeroMemory(rw, sizeof *rw);
  plat::Mdl* requestMdl = plat::IrpMdl(irp);
  if (requestMdl == nullptr || plat::MdlByteCount(requestMdl) == 0) {
    DebugPrint(kDebugWriteError, "Transfer data length = 0\n");
    return EndEarly(&parts, irp, plat::kStatusSuccess);
  }

  const std::uint32_t total = plat::MdlByteCount(requestMdl);
  auto* start = static_cast<std::uint8_t*>(plat::MdlVirtualAddress(requestMdl));
  const std::uint32_t first = StageLength(total, extension->MaxTransferSize);
  parts.Mdl = plat::AllocateMdl(start, total);
  plat::Mdl* stageMdl = parts.Mdl;
  if (stageMdl == nullptr) {
    DebugPrint(kDebugWriteError, "Failed to alloc mem for mdl\n");
    return EndEarly(&parts, irp, plat::kStatusInsufficientResources);
  }
  plat::BuildPartialMdl(requestMdl, stageMdl, start, first);
  parts.Urb = AllocateTransferUrb();
  plat::UrbBulkOrInterruptTransfer* urb = parts.Urb;
  if (urb == nullptr) {
    DebugPrint(kDebugWriteError, "Failed to alloc mem for urb\n");
    return EndEarly(&parts, irp, plat::kStatusInsufficientResources);
  }

  // The whole write, every stage of it, runs inside the power gate: a
  // power-down waits for it, and a write while powered down waits for the
  // power-up or fails with the gate's status.
  const plat::NtStatus gate = EnterPowerGate(extension);
  if (!plat::NtSuccess(gate)) {
    DebugPrint(kDebugWriteError, "Device powered down\n");
    return EndEarly(&parts, irp, gate);
  }

  BuildBulkTransferUrb(urb, pipe->PipeHandle, nullptr, stageMdl, first, plat::kUsbdShortTransferOk);
  rw->Urb = urb;
  rw->Mdl = stageMdl;
  rw->Length = total - first;
  rw->Numxfer = 0;
  rw->DeviceExtension = extension;
  rw->VirtualAddress = start + first;
  rw->PipeHandle = pipe->PipeHandle;

  // The parts and the reference now belong to the request: the completion
  // routine gives them back.
  reference.HandOver();
  SubmitStage(irp, rw);
  plat::MarkIrpPending(irp);
  DebugPrint(kDebugTrace, "BulkUsb_DispatchReadWrite::");
  const plat::NtStatus status = plat::CallDriver(extension->LowerDeviceObject, irp);
  if (!plat::NtSuccess(status)) {
    DebugPrint(kDebugWriteError, "IoCallDriver fails with status %X\n", static_cast<unsigned>(status));
    if (status == plat::kStatusCancelled || status == plat::kStatusDeviceNotConnected) {
      DebugPrint(kDebugTrace, "ntStatus is STATUS_CANCELLED or STATUS_DEVICE_NOT_CONNECTED\n");
    }
  }
  return plat::kStatusPending;
}

plat::NtStatus BulkUsb_ReadWriteCompletion(plat::DeviceObject*, plat::Irp* irp, void* context) {
  auto* rw = static_cast<RwContext*>(context);
  DeviceExtension* extension = rw->DeviceExtension;
  plat::NtStatus status = plat::IrpStatus(irp);
  DebugPrint(kDebugTrace, "BulkUsb_ReadWriteCompletion - begins\n");
  if (plat::NtSuccess(status)) {
    const std::uint32_t moved = rw->Urb->TransferBufferLength;
    rw->Numxfer += moved;
    // Every stage but the last carries MaxTransferSize bytes; after a short
    // one the next stage's bytes would follow a gap, so the write ends here.
    if (rw->Length != 0 && moved >= extension->MaxTransferSize) {
      DebugPrint(kDebugTrace, "Another stage transfer...\n");
      const std::uint32_t stage = StageLength(rw->Length, extension->MaxTransferSize);
      // Whoever mapped the stage (the USB stack may) mapped it at an address
      // of its own; the platform undoes that mapping before the rebuild.
      plat::PrepareMdlForReuse(rw->Mdl);
      plat::BuildPartialMdl(plat::IrpMdl(irp), rw->Mdl, rw->VirtualAddress, stage);
      rw->Urb->TransferBufferLength = stage;
      rw->VirtualAddress += stage;
      rw->Length -= stage;
      SubmitStage(irp, rw);
      (void)plat::CallDriver(extension->LowerDeviceObject, irp);  // this routine sees the result
      return plat::kStatusMoreProcessingRequired;
    }
    plat::SetIrpInformation(irp, rw->Numxfer);
    if (rw->Numxfer != plat::MdlByteCount(plat::IrpMdl(irp))) {
      DebugPrint(kDebugWriteError, "ReadWriteCompletion - short stage, %u bytes written\n",
                 static_cast<unsigned>(rw->Numxfer));
      status = plat::kStatusUnsuccessful;
      plat::SetIrpStatus(irp, status);
    }
  } else {
    DebugPrint(kDebugWriteError, "ReadWriteCompletion - failed with status = %X\n", static_cast<unsigned>(status));
  }
  // The messages print addresses as 32-bit hexadecimal: their low halves.
  DebugPrint(kDebugTrace, "rwContext->Urb             = %X\n", LowBits(rw->Urb));
  DebugPrint(kDebugTrace, "rwContext->Mdl             = %X\n", LowBits(rw->Mdl));
  DebugPrint(kDebugTrace, "rwContext->Length          = %d\n", static_cast<int>(rw->Length));
  DebugPrint(kDebugTrace, "rwContext->Numxfer         = %d\n", static_cast<int>(rw->Numxfer));
  DebugPrint(kDebugTrace, "rwContext->VirtualAddress  = %X\n", LowBits(rw->VirtualAddress));
  DebugPrint(kDebugTrace, "rwContext->DeviceExtension = %X\n", LowBits(rw->DeviceExtension));
  DebugPrint(kDebugTrace, "BulkUsb_ReadWriteCompletion::");
  plat::FreePool(rw->Urb);
  plat::FreeMdl(rw->Mdl);
  plat::FreePool(rw);
  DebugPrint(kDebugTrace, "BulkUsb_ReadWriteCompletion - ends\n");
  NoteFrameMemoryWritten(extension);
  LeavePowerGate(extension);
  // Last: once the reference is gone, removal may free the device record.
  IoDecrement(extension);
  return status;
}

}  // namespace usbdisp
