#include "control/control_dispatch.h"

#include "device/device_extension.h"
#include "device/io_reference.h"
#include "device/power_gate.h"
#include "device/request_completion.h"
#include "control/control_answers.h"
#include "control/control_table.h"
#include "public/ioctl_codes.h"

namespace usbdisp {

namespace {

ControlRequest TakeRequest(plat::DeviceObject* device, plat::Irp* irp) {
  ControlRequest request{};
  request.Device = device;
  request.Extension = ExtensionOf(device);
  request.Irp = irp;
  request.Code = plat::IrpIoControlCode(irp);
  request.InputLength = plat::IrpInputBufferLength(irp);
  request.OutputLength = plat::IrpOutputBufferLength(irp);
  request.Buffer = static_cast<std::uint8_t*>(plat::IrpSystemBuffer(irp));
  Fail(&request, plat::kStatusInvalidParameter);
  return request;
}

// With buffered I/O the system copies Information bytes back into the
// caller's output buffer, so a count above its length would write past it
// (and read past the system buffer); the count is cut to the output length.
std::uintptr_t InformationToReport(const ControlRequest* request) {
  if (IsBufferedCode(request->Code) && request->Information > request->OutputLength) {
    return request->OutputLength;
  }
  return request->Information;
}

plat::NtStatus Complete(ControlRequest* request) {
  return CompleteWithStatus(request->Irp, request->Status, InformationToReport(request));
}

// A code that hands out a kernel address is refused to a user-mode requester
// before anything is copied.
void CarryOut(ControlRequest* request) {
  const ControlCodeEntry* entry = FindControlCode(request->Code);
  if (entry == nullptr) {
    Fail(request, plat::kStatusInvalidParameter);
  } else if (entry->KernelOnly && plat::IrpRequestorMode(request->Irp) != plat::RequestorMode::Kernel) {
    Fail(request, plat::kStatusAccessDenied);
  } else if (!RequestFitsEntry(request, entry)) {
    Fail(request, plat::kStatusBufferTooSmall);
  } else {
    entry->Handler(request);
  }
}

}  // namespace

plat::NtStatus DispatchDeviceControl(plat::DeviceObject* device, plat::Irp* irp) {
  ControlRequest request = TakeRequest(device, irp);
  if (!IsWorking(request.Extension) || IsDeviceGone(request.Extension)) {
    // Only the working query is answered; the outstanding-I/O count is left
    // alone. An adapter that stopped answering takes no more requests.
    if (request.Code == kIoctlIsWorking) {
      ServeIsWorking(&request);
    } else {
      Fail(&request, plat::kStatusInvalidDeviceState);
    }
    return Complete(&request);
  }
  // Removal may have drained the count, or the state changed, since the
  // state was read: then the reference is refused and the device must not
  // be used.
  const WorkingReference reference(request.Extension);
  if (!reference.Held()) {
    Fail(&request, plat::kStatusInvalidDeviceState);
    return Complete(&request);
  }
  // While the adapter is powered down the request waits for the power-up;
  // the state is looked at again after the wait.
  const plat::NtStatus gate = EnterPowerGate(request.Extension);
  if (!plat::NtSuccess(gate)) {
    Fail(&request, gate);
  } else {
    if (IsWorking(request.Extension) && !IsDeviceGone(request.Extension)) {
      CarryOut(&request);
    } else {
      Fail(&request, plat::kStatusInvalidDeviceState);
    }
    LeavePowerGate(request.Extension);
  }
  // Completed before the reference goes.
  return Complete(&request);
}

}  // namespace usbdisp
