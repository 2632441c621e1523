// The I/O-control dispatcher: the codes through which tools and display
// drivers reach the adapter.
#pragma once
#include "platform/io.h"

namespace usbdisp {

plat::NtStatus DispatchDeviceControl(plat::DeviceObject* device, plat::Irp* irp);

}  // namespace usbdisp
