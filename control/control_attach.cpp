#include "control/control_attach.h"

#include "device/shared_field.h"
#include "hw/registers.h"
#include "platform/sync.h"
#include "public/ioctl_codes.h"
#include "transport/command_protocol.h"
#include "update/worker_control.h"

namespace usbdisp {

namespace {

using namespace hwreg;

constexpr std::uint32_t kParameterByteMask = 0xFF;

plat::Guid ToGuid(const NotificationGuid& guid) {
  plat::Guid result{guid.Data1, guid.Data2, guid.Data3, {}};
  for (std::uint32_t i = 0; i < sizeof guid.Data4; ++i) result.Data4[i] = guid.Data4[i];
  return result;
}

// One byte of custom data: the low byte of the attach parameter.
bool Announce(DeviceExtension* extension, const NotificationGuid& event, std::uint32_t parameter) {
  const plat::Guid guid = ToGuid(event);
  const auto customData = static_cast<std::uint8_t>(parameter & kParameterByteMask);
  return plat::NtSuccess(
      plat::ReportTargetDeviceChangeAsync(extension->PhysicalDeviceObject, &guid, &customData, sizeof customData));
}

void Attach(ControlRequest* request, std::uint32_t parameter) {
  DeviceExtension* extension = request->Extension;
  if (!Announce(extension, kAttachNotification, parameter)) {
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  // Set by the primary client's registration, earlier or in answer to the
  // announcement.
  if (plat::WaitForEvent(&extension->AttachAckEvent, kAttachAckTimeout100ns) != plat::kStatusSuccess) {
    Fail(request, plat::kStatusInvalidParameter);
    return;
  }
  StoreShared(extension->AttachParameter, parameter);
  StoreShared(extension->Attached, true);
  Succeed(request, 0);
}

// The worker is stopped before the clients hear of the detach, so a client
// that frees its frame buffer on the notification never races the worker.
// When the report fails the clients hear nothing, and the worker goes on as
// it was: same buffer, same owner. The mutex is held until then, so no
// start or stop comes between.
void Detach(ControlRequest* request) {
  DeviceExtension* extension = request->Extension;
  {
    const WorkerControlLock lock(extension);
    const bool workerWasRunning = LoadShared(extension->WorkerRunning) != 0;
    void* const frameBuffer = LoadShared(extension->ClientFrameBuffer);
    StopUpdateWorker(request->Device);
    if (Announce(extension, kDetachNotification, LoadShared(extension->AttachParameter))) {
      StoreShared(extension->Attached, false);
      WriteRegister(extension, kRegDisplayControl, kDisplayStopped);
      WriteRegister(extension, kRegClockControl, kClockControlDetached);
      StoreShared(extension->PrimaryClient, static_cast<DisplayClient*>(nullptr));
      StoreShared(extension->SecondaryClient, static_cast<DisplayClient*>(nullptr));
      Succeed(request, 0);
    } else {
      // The request fails either way; the restart is the best it can do.
      if (workerWasRunning) (void)StartUpdateWorker(request->Device, frameBuffer);
      Fail(request, plat::kStatusUnsuccessful);
    }
  }
  // The next attach waits for a new registration.
  plat::ResetEvent(&extension->AttachAckEvent);
}

}  // namespace

void ServeSetAttached(ControlRequest* request) {
  const std::uint32_t parameter = InputLe32(request, kAttachParameterOffset);
  const bool attach = InputByte(request, kAttachFlagOffset) != 0;
  if (!attach) {
    Detach(request);
  } else if (LoadShared(request->Extension->Attached)) {
    Fail(request, plat::kStatusAddressAlreadyAssociated);
  } else if (parameter == 0) {
    Fail(request, plat::kStatusInvalidParameter);
  } else {
    Attach(request, parameter);
  }
}

// Eight bytes go back: the parameter, the flag and three zeros. The system
// buffer past the (empty) input holds stale pool, so every byte is written.
void ServeGetAttached(ControlRequest* request) {
  plat::ZeroMemory(request->Buffer, kAttachAnswerSize);
  PutLe32(request->Buffer + kAttachParameterOffset, LoadShared(request->Extension->AttachParameter));
  request->Buffer[kAttachFlagOffset] = LoadShared(request->Extension->Attached) ? 1 : 0;
  Succeed(request, kAttachAnswerSize);
}

}  // namespace usbdisp
