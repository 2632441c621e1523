// Write requests on a handle opened on a pipe: the caller's bytes go to that
// pipe in stages of at most MaxTransferSize, all on the one request, driven
// from its completion routine.
#pragma once
#include "platform/io.h"

namespace usbdisp {

plat::NtStatus Orlimb_Write(plat::DeviceObject* device, plat::Irp* irp);
plat::NtStatus BulkUsb_ReadWriteCompletion(plat::DeviceObject* device, plat::Irp* irp, void* context);

}  // namespace usbdisp
