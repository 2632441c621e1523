// The routines the kernel calls on the driver: dispatch, add-device, unload.
#include "platform/windows/kernel.h"

namespace plat {

using windows::FunctionCast;
using windows::ToKernel;

// Majors beyond the kernel's table have no slot; such a call is a driver
// error and is ignored rather than written past the table.
void SetDispatchRoutine(DriverObject* driver, std::uint8_t majorFunction, DispatchRoutine routine) {
  if (majorFunction > IRP_MJ_MAXIMUM_FUNCTION) return;
  ToKernel(driver)->MajorFunction[majorFunction] = FunctionCast<PDRIVER_DISPATCH>(routine);
}

void SetAddDeviceRoutine(DriverObject* driver, AddDeviceRoutine routine) {
  ToKernel(driver)->DriverExtension->AddDevice = FunctionCast<PDRIVER_ADD_DEVICE>(routine);
}

void SetUnloadRoutine(DriverObject* driver, UnloadRoutine routine) {
  ToKernel(driver)->DriverUnload = FunctionCast<PDRIVER_UNLOAD>(routine);
}

}  // namespace plat
