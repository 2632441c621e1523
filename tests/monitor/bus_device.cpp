/*
 * Builds the driver's device on a simulated bus and takes it down again. The constructor returns
 * at the first failing step, with ready_ still false and the later pointers null. The destructor
 * goes by those pointers, so it undoes only the steps that were reached.
 */
#include "tests/monitor/bus_device.h"

#include "driver/add_device.h"
#include "driver/usb_config.h"
#include "platform/host/host.h"
#include "platform/pool.h"
#include "update/staging_buffers.h"

namespace usbdisp::test {

BusDevice::BusDevice(sim::UsbDeviceModel& model) : bus_(std::make_unique<sim::UsbBus>(model)) {
  driver_ = plat::host::CreateDriverObject("usbdisp-monitor-test");
  if (!plat::NtSuccess(AddDevice(driver_, bus_->PhysicalDevice()))) return;
  const auto devices = plat::host::DevicesOf(driver_);
  if (devices.empty()) return;
  device_ = devices.front();
  extension_ = ExtensionOf(device_);
  if (!plat::NtSuccess(ConfigureUsb(device_))) return;
  extension_->DeviceState = Working;
  ready_ = extension_->CommandPipe != nullptr && extension_->ReplyPipe != nullptr;
}

BusDevice::~BusDevice() {
  if (extension_ != nullptr) {
    if (extension_->InterfaceInfo != nullptr) {
      // A test may have changed the state through SetState, so the teardown sets Working again
      // first.
      extension_->DeviceState = Working;
      (void)UnconfigureUsb(extension_);  // the teardown goes on whatever the adapter answers
      plat::FreePool(extension_->InterfaceInfo);
      extension_->InterfaceInfo = nullptr;
    }
    extension_->DeviceState = Removed;
    ReleaseStagingBuffers(extension_);
    if (extension_->LowerDeviceObject != nullptr) plat::DetachDevice(extension_->LowerDeviceObject);
    plat::FreeUnicodeString(&extension_->InterfaceName);
    plat::FreeUnicodeString(&extension_->SecondInterfaceName);
    plat::DeleteDevice(device_);
  }
  // The bus goes only after the device has been detached from it and deleted.
  bus_.reset();
  plat::host::DeleteDriverObject(driver_);
}

}  // namespace usbdisp::test
