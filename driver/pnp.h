// Plug and Play handling, the start sequence and the update worker's stop
// handshake.
#pragma once
#include <cstdint>

#include "driver/device_extension.h"

namespace usbdisp {

plat::NtStatus DispatchPnp(plat::DeviceObject* device, plat::Irp* irp);
void NotifyClients(DeviceExtension* extension, std::uint32_t eventCode);
bool StopUpdateWorker(plat::DeviceObject* device);
void ReleaseResources(plat::DeviceObject* device);
plat::NtStatus ForwardAndWait(plat::DeviceObject* device, plat::Irp* irp);

}  // namespace usbdisp
