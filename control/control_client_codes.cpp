#include "control/control_client_codes.h"

#include "client/client_gate.h"
#include "client/client_records.h"
#include "client/client_tables.h"
#include "control/control_attach.h"
#include "control/control_table.h"
#include "device/shared_field.h"
#include "hw/client_frame.h"
#include "platform/sync.h"
#include "public/ioctl_codes.h"

namespace usbdisp {

namespace {

constexpr std::uint32_t kAddressSize = sizeof(void*);

void AnswerAddress(ControlRequest* request, const void* address) {
  const auto value = reinterpret_cast<std::uintptr_t>(address);
  AnswerBytes(request, &value, kAddressSize);
}

void ServeGetPrimaryTable(ControlRequest* request) { AnswerBytes(request, &PrimaryTable, kClientTableSize); }

void ServeGetSecondaryTable(ControlRequest* request) {
  const DeviceExtension* extension = request->Extension;
  if (!LoadShared(extension->SecondTableAllowed) && LoadShared(extension->PrimaryClient) == nullptr) {
    Fail(request, plat::kStatusInvalidParameter);
    return;
  }
  AnswerBytes(request, &SecondaryTable, kClientTableSize);
}

void ServeGetPrimaryClient(ControlRequest* request) {
  DisplayClient* client = LoadShared(request->Extension->PrimaryClient);
  if (client == nullptr) {
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  AnswerAddress(request, client);
}

void ServeGetDeviceObject(ControlRequest* request) { AnswerAddress(request, request->Extension->DeviceObject); }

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
  Succeed(request, kValueSize);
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
  Succeed(request, kValueSize);
}

void ServeSetRotation(ControlRequest* request) {
  const std::uint32_t rotation = InputLe32(request, 0);
  if (rotation > kMaxRotation) {
    Fail(request, plat::kStatusInvalidParameter);
    return;
  }
  StoreShared(request->Extension->Rotation, rotation);
  WriteToRegisteredClients(request->Extension, ClientField::Rotation, rotation);
  Succeed(request, kValueSize);
}

void ServeSetMirrorMode(ControlRequest* request) {
  const std::uint32_t mirror = InputLe32(request, 0);
  if (mirror < kMirrorNormal || mirror > kMirrorTopBottom) {
    Fail(request, plat::kStatusInvalidParameter);
    return;
  }
  StoreShared(request->Extension->MirrorMode, mirror);
  Succeed(request, kValueSize);
}

void ServeGetMirrorMode(ControlRequest* request) { AnswerValue(request, LoadShared(request->Extension->MirrorMode)); }
void ServeGetActiveClient(ControlRequest* request) {
  AnswerValue(request, LoadShared(request->Extension->ActiveClient));
}
void ServeGetRotation(ControlRequest* request) { AnswerValue(request, LoadShared(request->Extension->Rotation)); }

void ServeAllowSecondaryTable(ControlRequest* request) {
  StoreShared(request->Extension->SecondTableAllowed, true);
  Succeed(request, kValueSize);
}

constexpr bool kBuf = true;

// In code order.
constexpr ControlCodeEntry kClientCodes[] = {
    // code                          in   out          buffer  handler
    {kIoctlGetPrimaryTable,           0,  kClientTableSize, kBuf, ServeGetPrimaryTable},
    {kIoctlIsPrimaryRegistered,       0,  kValueSize,  kBuf,   ServeIsPrimaryRegistered},
    {kIoctlSetActiveClient,  kValueSize,  0,           kBuf,   ServeSetActiveClient},
    {kIoctlIsSecondaryRegistered,     0,  kValueSize,  kBuf,   ServeIsSecondaryRegistered},
    {kIoctlGetSecondaryTable,         0,  kClientTableSize, kBuf, ServeGetSecondaryTable},
    {kIoctlGetPrimaryClient,          0,  kAddressSize, kBuf,  ServeGetPrimaryClient},
    {kIoctlSetClientOption,  kValueSize,  0,           kBuf,   ServeSetClientOption},
    {kIoctlSetRotation,      kValueSize,  0,           kBuf,   ServeSetRotation},
    {kIoctlSetMirrorMode,    kValueSize,  0,           kBuf,   ServeSetMirrorMode},
    {kIoctlGetMirrorMode,             0,  kValueSize,  kBuf,   ServeGetMirrorMode},
    {kIoctlGetActiveClient,           0,  kValueSize,  kBuf,   ServeGetActiveClient},
    {kIoctlGetRotation,               0,  kValueSize,  kBuf,   ServeGetRotation},
    {kIoctlAllowSecondaryTable, kValueSize, 0,         kBuf,   ServeAllowSecondaryTable},
    {kIoctlSetAttached, kAttachRequestSize, 0,         kBuf,   ServeSetAttached},
    {kIoctlGetAttached,               0,  kAttachAnswerSize, kBuf, ServeGetAttached},
    {kIoctlGetDeviceObject,           0,  kAddressSize, kBuf,  ServeGetDeviceObject},
};

// Codes that hand out a kernel address: never to user mode.
constexpr std::uint32_t kKernelOnlyCodes[] = {kIoctlGetPrimaryTable, kIoctlGetSecondaryTable, kIoctlGetPrimaryClient,
                                              kIoctlGetDeviceObject};

bool IsKernelOnly(std::uint32_t code) {
  for (std::uint32_t kernelOnly : kKernelOnlyCodes) {
    if (kernelOnly == code) return true;
  }
  return false;
}

}  // namespace

bool DispatchClientControl(ControlRequest* request) {
  const ControlCodeEntry* entry = nullptr;
  for (const ControlCodeEntry& candidate : kClientCodes) {
    if (candidate.Code == request->Code) entry = &candidate;
  }
  if (entry == nullptr) return false;
  if (IsKernelOnly(request->Code) && plat::IrpRequestorMode(request->Irp) != plat::RequestorMode::Kernel) {
    Fail(request, plat::kStatusAccessDenied);
  } else if (!RequestFitsEntry(request, entry)) {
    Fail(request, plat::kStatusBufferTooSmall);
  } else {
    entry->Handler(request);
  }
  return true;
}

}  // namespace usbdisp
