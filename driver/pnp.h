// Plug and Play handling, the start sequence and the update worker's stop
// handshake.
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

plat::NtStatus DispatchPnp(plat::DeviceObject* device, plat::Irp* irp);
void ReleaseResources(plat::DeviceObject* device);

}  // namespace usbdisp
