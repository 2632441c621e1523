// A device of a test's own put between the driver and the simulated bus: it
// answers the requests a test chooses itself, inside the call that sent
// them, and passes the others down to the bus. The driver is pointed at it
// through LowerDeviceObject for as long as the object lives.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/host/host.h"
#include "platform/io.h"
#include "platform/power.h"

namespace usbdisp::testing {

class BetweenDevice {
 public:
  // Returns the status the request was completed with, or nothing to pass
  // it down. Runs on whichever thread sent the request.
  using Handler = std::function<std::optional<plat::NtStatus>(plat::Irp* irp)>;

  BetweenDevice(plat::DeviceObject* physicalDevice, plat::DeviceObject** lowerDeviceSlot, Handler handler)
      : handler_(std::move(handler)), physicalDevice_(physicalDevice), slot_(lowerDeviceSlot), saved_(*lowerDeviceSlot) {
    Current() = this;
    driver_ = plat::host::CreateDriverObject("between");
    plat::SetDispatchRoutine(driver_, plat::kIrpMjInternalDeviceControl, Dispatch);
    plat::SetDispatchRoutine(driver_, plat::kIrpMjPower, Dispatch);
    (void)plat::CreateDevice(driver_, 0, plat::kFileDeviceUnknown, plat::kNoDeviceCharacteristics, false,
                       plat::DeviceAccess::Everyone, &device_);
    // On top of the stack only for its depth, so requests built for it have
    // room for the bus below: the driver reaches it through the slot.
    plat::AttachDeviceToDeviceStack(device_, physicalDevice);
    plat::ChangeDeviceFlags(device_, 0, plat::kDoDeviceInitializing);
    *slot_ = device_;
  }
  ~BetweenDevice() {
    *slot_ = saved_;
    plat::DetachDevice(plat::host::LowerDeviceOf(device_));
    plat::DeleteDevice(device_);
    plat::host::DeleteDriverObject(driver_);
    Current() = nullptr;
  }
  BetweenDevice(const BetweenDevice&) = delete;
  BetweenDevice& operator=(const BetweenDevice&) = delete;

 private:
  static BetweenDevice*& Current() {
    static BetweenDevice* current = nullptr;
    return current;
  }

  static plat::NtStatus Dispatch(plat::DeviceObject*, plat::Irp* irp) {
    BetweenDevice* self = Current();
    const bool power = plat::IrpMajorFunction(irp) == plat::kIrpMjPower;
    if (const std::optional<plat::NtStatus> status = self->handler_(irp)) {
      plat::SetIrpStatus(irp, *status);
      plat::SetIrpInformation(irp, 0);
      plat::CompleteRequest(irp);
      return *status;
    }
    plat::SkipCurrentStackLocation(irp);
    return power ? plat::CallPowerDriver(self->physicalDevice_, irp) : plat::CallDriver(self->physicalDevice_, irp);
  }

  Handler handler_;
  plat::DeviceObject* physicalDevice_;
  plat::DeviceObject** slot_;
  plat::DeviceObject* saved_;
  plat::DriverObject* driver_ = nullptr;
  plat::DeviceObject* device_ = nullptr;
};

}  // namespace usbdisp::testing
