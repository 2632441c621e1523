#include "control/control_transfers.h"

#include "device/io_reference.h"
#include "transport/bulk_transfer.h"
#include "transport/command_protocol.h"

namespace usbdisp {

namespace {

constexpr std::uint32_t kCommand26Size = 4;

}  // namespace

// Reports success whether or not the command went out.
void ServeSendOpcode26(ControlRequest* request) {
  DeviceExtension* extension = request->Extension;
  const WorkingReference reference(extension);
  if (reference.Held()) {
    const std::uint8_t command[kCommand26Size] = {kOpCommand26, 0, 0, 0};
    (void)SendCommand(extension, command, sizeof command);
  }
  Succeed(request, 0);
}

void ServeSendCommand(ControlRequest* request) {
  if (!SendCommand(request->Extension, request->Buffer, request->InputLength)) {
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  Succeed(request, 0);
}

void ServeSendData(ControlRequest* request) {
  // Raw DataPipe bytes may be pixels for the frame.
  NoteFrameMemoryWritten(request->Extension);
  const bool sent = SendData(request->Extension, request->Buffer, request->InputLength);
  NoteFrameMemoryWritten(request->Extension);
  if (!sent) {
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  Succeed(request, 0);
}

void ServeWriteData(ControlRequest* request) {
  DeviceExtension* extension = request->Extension;
  if (extension->DataPipe == nullptr ||
      !plat::NtSuccess(UsbDoDataTransfer(extension, extension->DataPipe, request->Buffer, request->InputLength))) {
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  Succeed(request, request->InputLength);
}

void ServeWriteDataDirect(ControlRequest* request) {
  DeviceExtension* extension = request->Extension;
  if (!IsWorking(extension)) {
    Fail(request, plat::kStatusInvalidDeviceState);
    return;
  }
  plat::Mdl* mdl = plat::IrpMdl(request->Irp);
  if (mdl == nullptr) {
    Fail(request, plat::kStatusInsufficientResources);
    return;
  }
  // Never send more than the list describes.
  if (plat::MdlByteCount(mdl) < request->OutputLength) {
    Fail(request, plat::kStatusBufferTooSmall);
    return;
  }
  // The list may already be mapped or describe non-paged memory; its system
  // address is then reused, and a new mapping lasts until the I/O manager
  // unlocks the pages.
  void* bytes = plat::MdlSystemAddress(mdl);
  if (bytes == nullptr) {
    Fail(request, plat::kStatusInsufficientResources);
    return;
  }
  const bool sent = extension->DataPipe != nullptr &&
                    plat::NtSuccess(UsbDoDataTransfer(extension, extension->DataPipe, bytes, request->OutputLength));
  if (!sent) {
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  Succeed(request, request->OutputLength);
}

}  // namespace usbdisp
