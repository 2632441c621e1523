#include "control/control_client_codes.h"

#include "client/client_gate.h"
#include "client/client_records.h"
#include "client/client_tables.h"
#include "device/shared_field.h"
#include "hw/client_frame.h"
#include "platform/sync.h"
#include "public/ioctl_codes.h"

namespace usbdisp {

namespace {

void AnswerAddress(ControlRequest* request, const void* address) {
  const auto value = reinterpret_cast<std::uintptr_t>(address);
  AnswerBytes(request, &value, kKernelAddressSize);
}

}  // namespace

void ServeGetPrimaryTable(ControlRequest* request) { AnswerBytes(request, &PrimaryTable, kClientTableSize); }

// Either condition is enough: the allow flag, or a registered primary client. The request is
// refused only when both are missing.
void ServeGetSecondaryTable(ControlRequest* request) {
  const DeviceExtension* extension = request->Extension;
  if (!LoadShared(extension->SecondTableAllowed) && LoadShared(extension->PrimaryClient) == nullptr) {
    Fail(request, plat::kStatusInvalidParameter);
    return;
  }
  AnswerBytes(request, &SecondaryTable, kClientTableSize);
}

void ServeGetPrimaryClient(ControlRequest* request) {
  // Loaded once, so the null test and the answer use the same pointer even if the registration
  // changes in between.
  DisplayClient* client = LoadShared(request->Extension->PrimaryClient);
  if (client == nullptr) {
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  AnswerAddress(request, client);
}

void ServeGetDeviceObject(ControlRequest* request) { AnswerAddress(request, request->Extension->DeviceObject); }

// Gives 1 or 0 instead of the pointer, so this code need not be kernel-only. Having no client is a
// successful answer here, while ServeGetPrimaryClient fails in that case.
void ServeIsPrimaryRegistered(ControlRequest* request) {
  AnswerValue(request, LoadShared(request->Extension->PrimaryClient) != nullptr ? 1 : 0);
}

void ServeIsSecondaryRegistered(ControlRequest* request) {
  AnswerValue(request, LoadShared(request->Extension->SecondaryClient) != nullptr ? 1 : 0);
}

// Switching clients ends the second client's window, scaling and mirroring.
void ServeSetActiveClient(ControlRequest* request) {
  DeviceExtension* extension = request->Extension;
  const std::uint32_t active = InputLe32(request, 0);
  StoreShared(extension->ActiveClient, active);
  WriteToRegisteredClients(extension, ClientField::ActiveClient, active);
  {
    plat::SpinLockGuard guard(&extension->UpdateQueueLock);
    extension->SourceWindowActive = false;
    extension->ScalingRecord[kScalingEnabledWord] = 0;
  }
  StoreShared(extension->MirrorMode, kMirrorNormal);
  Succeed(request, kControlValueSize);
}

// Refused while the active client says it is busy.
void ServeSetClientOption(ControlRequest* request) {
  DeviceExtension* extension = request->Extension;
  DisplayClient* active = LoadShared(extension->ActiveClient) != 0 ? LoadShared(extension->SecondaryClient)
                                                                   : LoadShared(extension->PrimaryClient);
  if (active != nullptr && LoadShared(active->Busy) != 0) {
    Fail(request, plat::kStatusInvalidParameter);
    return;
  }
  const std::uint32_t option = InputLe32(request, 0);
  StoreShared(extension->ClientOption, option);
  WriteToRegisteredClients(extension, ClientField::Option, option);
  Succeed(request, kControlValueSize);
}

void ServeSetRotation(ControlRequest* request) {
  const std::uint32_t rotation = InputLe32(request, 0);
  if (rotation > kMaxRotation) {
    Fail(request, plat::kStatusInvalidParameter);
    return;
  }
  StoreShared(request->Extension->Rotation, rotation);
  WriteToRegisteredClients(request->Extension, ClientField::Rotation, rotation);
  Succeed(request, kControlValueSize);
}

void ServeSetMirrorMode(ControlRequest* request) {
  const std::uint32_t mirror = InputLe32(request, 0);
  if (mirror < kMirrorNormal || mirror > kMirrorTopBottom) {
    Fail(request, plat::kStatusInvalidParameter);
    return;
  }
  StoreShared(request->Extension->MirrorMode, mirror);
  Succeed(request, kControlValueSize);
}

void ServeGetMirrorMode(ControlRequest* request) { AnswerValue(request, LoadShared(request->Extension->MirrorMode)); }
void ServeGetActiveClient(ControlRequest* request) {
  AnswerValue(request, LoadShared(request->Extension->ActiveClient));
}
void ServeGetRotation(ControlRequest* request) { AnswerValue(request, LoadShared(request->Extension->Rotation)); }

void ServeAllowSecondaryTable(ControlRequest* request) {
  StoreShared(request->Extension->SecondTableAllowed, true);
  Succeed(request, kControlValueSize);
}

}  // namespace usbdisp
