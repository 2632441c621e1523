/*
 * Runs the device-control dispatcher against a device object built by hand, without starting a
 * device through a bus. SetUp registers the one dispatch routine and fills in the extension state
 * itself, Send passes one user-mode request through the driver and collects its result, and
 * TearDown deletes the device before its driver.
 */
#include "tests/control/bare_device.h"

#include <algorithm>

#include "control/control_dispatch.h"
#include "device/power_gate.h"
#include "public/byte_order.h"
#include "sim/io_requester.h"

namespace usbdisp::testing {

void BareDevice::SetUp() {
  plat::host::ResetHost();
  driver_ = plat::host::CreateDriverObject("control-test");
  plat::SetDispatchRoutine(driver_, plat::kIrpMjDeviceControl, DispatchDeviceControl);
  ASSERT_EQ(plat::CreateDevice(driver_, sizeof(DeviceExtension), plat::kFileDeviceUnknown, 0, false,
                               plat::DeviceAccess::SystemAndAdministrators, &device_),
            plat::kStatusSuccess);
  extension_ = ExtensionOf(device_);
  extension_->DeviceObject = device_;
  extension_->OutstandingIo = 1;
  plat::InitializeSpinLock(&extension_->StateLock);
  plat::InitializeSpinLock(&extension_->IoCountLock);
  plat::InitializeSpinLock(&extension_->WorkerRequestLock);
  plat::InitializeEvent(&extension_->StopEvent, plat::EventType::Synchronization, true);
  plat::InitializeEvent(&extension_->RemoveEvent, plat::EventType::Synchronization, false);
  plat::InitializeEvent(&extension_->RegisterRequestDone, plat::EventType::Synchronization, false);
  plat::InitializeMutex(&extension_->DeviceMutex);
  InitializePowerGate(extension_);
  // Set last, once the locks, events, mutex and power gate are initialised.
  extension_->DeviceState = Working;
}

void BareDevice::TearDown() {
  // A failed assertion in SetUp returns early, yet TearDown still runs, hence the null checks.
  if (device_ != nullptr) plat::DeleteDevice(device_);
  if (driver_ != nullptr) plat::host::DeleteDriverObject(driver_);
}

ControlOutcome BareDevice::Send(std::uint32_t code, const std::vector<std::uint8_t>& input,
                                std::uint32_t outputLength, bool withBuffer) {
  // Input and output share one system buffer, as in buffered I/O, so it takes the larger size: 4
  // bytes in and 16 out gives 16.
  std::vector<std::uint8_t> buffer(std::max<std::size_t>(input.size(), outputLength));
  std::copy(input.begin(), input.end(), buffer.begin());
  sim::FillStale(buffer, input.size(), 0);
  plat::host::RequestSpec params;
  params.majorFunction = plat::kIrpMjDeviceControl;
  params.requestorMode = plat::RequestorMode::User;
  params.ioControlCode = code;
  params.inputLength = static_cast<std::uint32_t>(input.size());
  params.outputLength = outputLength;
  // Without a buffer the lengths are still passed as given, so the dispatcher sees a null pointer
  // with possibly nonzero sizes.
  params.systemBuffer = withBuffer ? buffer.data() : nullptr;
  plat::Irp* irp = plat::host::BuildRequest(device_, params);
  const plat::NtStatus returned = plat::CallDriver(device_, irp);
  // The dispatcher completes every request before it returns.
  EXPECT_TRUE(plat::host::IrpCompleted(irp));
  // Status, length and bytes are copied out before the request is freed.
  ControlOutcome outcome{plat::IrpStatus(irp), plat::IrpInformation(irp), buffer};
  EXPECT_EQ(returned, outcome.status);
  plat::FreeIrp(irp);
  return outcome;
}

// Packs the values in order: {1, 0x200} becomes 01 00 00 00 00 02 00 00.
std::vector<std::uint8_t> Le32Bytes(std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint8_t> bytes(values.size() * 4);
  std::size_t offset = 0;
  for (std::uint32_t value : values) {
    PutLe32(bytes.data() + offset, value);
    offset += 4;
  }
  return bytes;
}

}  // namespace usbdisp::testing
