#include "client/worker_requests.h"

#include "device/io_reference.h"
#include "device/power_gate.h"
#include "device/shared_field.h"
#include "hw/registers.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "transport/command_protocol.h"

namespace usbdisp {

namespace {

using namespace hwreg;

// The pixel clock settles before scan-out restarts.
constexpr std::uint32_t kPixelClockSettleMicroseconds = 10000;

// Switching on starts the clock, waits 10 ms and then restarts scan-out; switching off stops
// scan-out before the clock setting changes. The caller must hold a power gate pass.
void SwitchOutputNow(DeviceExtension* extension, bool on) {
  if (on) {
    WriteRegister(extension, kRegClockControl, kClockControlPixelClock);
    plat::Delay(kPixelClockSettleMicroseconds);
    WriteRegister(extension, kRegDisplayControl, kDisplayStopped);
    WriteRegister(extension, kRegDisplayControl, kDisplayScanning);
  } else {
    WriteRegister(extension, kRegDisplayControl, kDisplayStopped);
    WriteRegister(extension, kRegClockControl, kClockControlOutputOff);
  }
}

}  // namespace

bool PostOverlayRequest(plat::DeviceObject* device, const std::uint8_t* request) {
  DeviceExtension* extension = ExtensionOf(device);
  if (request == nullptr) return false;
  const WorkingReference reference(extension);
  if (!reference.Held()) return false;
  std::uint8_t copy[kOverlayRequestSize];
  plat::CopyMemory(copy, request, kOverlayRequestSize);
  {
    plat::SpinLockGuard guard(&extension->WorkerRequestLock);
    plat::CopyMemory(extension->OverlayRequest, copy, kOverlayRequestSize);
    extension->OverlayRequestPending = true;
    plat::SetEvent(&extension->WorkerWakeEvent);
  }
  return true;
}

bool SetDisplayPower(plat::DeviceObject* device, bool on) {
  DeviceExtension* extension = ExtensionOf(device);
  const WorkingReference reference(extension);
  if (!reference.Held()) return false;
  if (LoadShared(extension->WorkerRunning) != 0) {
    plat::SpinLockGuard guard(&extension->WorkerRequestLock);
    extension->DisplayPowerRequest = on;
    extension->DisplayPowerPending = true;
    plat::SetEvent(&extension->WorkerWakeEvent);
    return true;
  }
  const PowerGatePass pass(extension);
  if (!pass.Entered()) return false;
  SwitchOutputNow(extension, on);
  return true;
}

}  // namespace usbdisp
