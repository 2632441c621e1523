/*
 * Powers the display down in a fixed order: the update worker, the display controller, the
 * pin-control table, then the clock, power-down and sync registers. No step's outcome is tested or
 * returned, so a caller cannot tell from it whether the adapter took the values.
 */
#include "update/display_power.h"

#include "device/device_extension.h"
#include "update/worker_control.h"
#include "hw/pin_control.h"
#include "hw/registers.h"
#include "transport/command_protocol.h"

namespace usbdisp {

using namespace hwreg;

void PowerDownDisplay(plat::DeviceObject* device) {
  DeviceExtension* extension = ExtensionOf(device);
  StopUpdateWorker(device);
  WriteRegister(extension, kRegDisplayControl, kDisplayStopped);
  const PinControlBlock pins = BuildPinControlBlock(kPinControlPowerDown);
  (void)SendCommand(extension, pins.Data(), pins.Size());  // the power-down runs to its end whatever it gets
  WriteRegister(extension, kRegClockControl, kClockControlPowerDown);
  WriteRegister(extension, kRegPowerDown1, kPowerDownValue);
  WriteRegister(extension, kRegPowerDown2, kPowerDownValue);
  WriteRegister(extension, kRegSyncControl, kConfigAccessBit);
}

}  // namespace usbdisp
