// Power requests through the power manager.
#include "platform/power.h"

#include "platform/windows/kernel.h"

namespace plat {

using windows::FunctionCast;
using windows::ToKernel;

NtStatus CallPowerDriver(DeviceObject* device, Irp* irp) { return PoCallDriver(ToKernel(device), ToKernel(irp)); }

void StartNextPowerIrp(Irp* irp) { PoStartNextPowerIrp(ToKernel(irp)); }

NtStatus RequestPowerIrp(DeviceObject* physicalDevice, std::uint8_t minorFunction, std::uint32_t devicePowerState,
                         PowerCompletionRoutine routine, void* context) {
  POWER_STATE state;
  // The union's members share the same 32 bits, so the number reaches the power manager unchanged:
  // 1 asks for PowerDeviceD0.
  state.DeviceState = static_cast<DEVICE_POWER_STATE>(devicePowerState);
  // The null last argument means the new request's address is not handed back; completion is
  // reported through the routine.
  return PoRequestPowerIrp(ToKernel(physicalDevice), minorFunction, state,
                           FunctionCast<PREQUEST_POWER_COMPLETE>(routine), context, nullptr);
}

}  // namespace plat
