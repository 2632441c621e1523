// What the system calls when it loads and unloads the driver, and the small
// dispatch routines: open, close and system-control pass-through.
#pragma once
#include "platform/io.h"
#include "platform/types.h"

namespace usbdisp {

plat::NtStatus DriverEntry(plat::DriverObject* driver, const plat::UnicodeString* registryPath);
void DriverUnloadRoutine(plat::DriverObject* driver);
plat::NtStatus DispatchCreate(plat::DeviceObject* device, plat::Irp* irp);
plat::NtStatus DispatchClose(plat::DeviceObject* device, plat::Irp* irp);
plat::NtStatus DispatchSystemControl(plat::DeviceObject* device, plat::Irp* irp);

}  // namespace usbdisp
