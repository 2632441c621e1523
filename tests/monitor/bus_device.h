// The driver's device object on a simulated USB bus, created by AddDevice,
// configured and marked working, but without the start sequence: the tests
// see only the traffic of the routine they call.
#pragma once
#include <memory>

#include "device/device_extension.h"
#include "sim/usb_bus.h"
#include "sim/usb_device_model.h"

namespace usbdisp::test {

class BusDevice {
 public:
  explicit BusDevice(sim::UsbDeviceModel& model);
  ~BusDevice();
  BusDevice(const BusDevice&) = delete;
  BusDevice& operator=(const BusDevice&) = delete;

  // False when AddDevice or the USB configuration failed.
  bool Ready() const { return ready_; }
  DeviceExtension* Extension() const { return extension_; }
  sim::UsbBus& Bus() { return *bus_; }
  void SetState(DeviceStateValue state) { extension_->DeviceState = state; }

 private:
  std::unique_ptr<sim::UsbBus> bus_;
  plat::DriverObject* driver_ = nullptr;
  plat::DeviceObject* device_ = nullptr;
  DeviceExtension* extension_ = nullptr;
  bool ready_ = false;
};

}  // namespace usbdisp::test
