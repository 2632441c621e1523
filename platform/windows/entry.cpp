// The image's entry point: the kernel calls DriverEntry by name, with the
// Microsoft x64 convention, once when the driver is loaded.
//
// The image is built without the compiler's stack protector, so there is no
// security cookie to set up before the driver core runs.
#include "platform/driver_init.h"
#include "platform/windows/kernel.h"
#include "platform/windows/no_execute.h"

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  plat::windows::ChooseNoExecuteKinds();
  return plat::DriverInitialize(plat::windows::FromKernel(driver), plat::windows::FromKernel(registryPath));
}
