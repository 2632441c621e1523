#include "driver/power.h"

#include "client/client_records.h"
#include "driver/adapter_registers.h"
#include "device/debug_print.h"
#include "device/display_power_request.h"
#include "device/io_count.h"
#include "device/power_gate.h"
#include "device/request_completion.h"
#include "driver/start_sequence.h"
#include "hw/frame_memory.h"
#include "hw/registers.h"
#include "monitor/monitor_lines.h"
#include "platform/power.h"
#include "platform/request_wait.h"
#include "transport/bulk_transfer.h"
#include "transport/command_protocol.h"
#include "update/display_power.h"
#include "update/pixel_kernel_choice.h"

namespace usbdisp {

namespace {

// Lets the power manager deliver the next request and hands this one to the lower driver. The
// lower driver owns it after the call, so callers use only the returned status and do not touch
// irp again.
plat::NtStatus PassPowerDown(DeviceExtension* extension, plat::Irp* irp) {
  plat::CopyCurrentStackLocationToNext(irp);
  plat::StartNextPowerIrp(irp);
  return plat::CallPowerDriver(extension->LowerDeviceObject, irp);
}

void PowerDownNotify(DeviceExtension* extension, std::uint32_t newState) {
  SetDisplayPowerRequest(extension, false);
  NotifyClients(extension, kNotifyPoweringDown);
  extension->DevicePowerState = newState;
}

plat::NtStatus HandleDevicePower(plat::DeviceObject* device, plat::Irp* irp) {
  DeviceExtension* extension = ExtensionOf(device);
  // Only D0 returns true. For D1 to D3 the gate and display work is finished when SetDevicePower
  // returns, while the adapter still has power, so the request can then go down.
  if (SetDevicePower(device, plat::IrpPowerState(irp))) {
    // The restore talks to the adapter with blocking transfers, so it runs
    // here at passive level once the lower drivers have powered the device,
    // instead of in a completion routine that may run at dispatch level.
    const plat::NtStatus status = plat::ForwardPowerAndWait(extension->LowerDeviceObject, irp);
    if (!plat::NtSuccess(status)) {
      // The bus did not power the adapter: nothing to restore, and control
      // requests stay held (and fail on their time limit) until a D0 works.
      DebugPrint(kDebugTransferFailure, "SetDevicePower: D0 failed below, status %X\n", static_cast<unsigned>(status));
      CompleteForwarded(irp, status);
      IoDecrement(extension);
      return status;
    }
    // PowerUpCompletion completes the request and drops the I/O count, so neither may be done
    // again here.
    return PowerUpCompletion(device, irp);
  }
  const plat::NtStatus status = PassPowerDown(extension, irp);
  IoDecrement(extension);
  return status;
}

plat::NtStatus HandleSystemPower(plat::DeviceObject* device, plat::Irp* irp) {
  DeviceExtension* extension = ExtensionOf(device);
  const std::uint32_t deviceState = DeviceStateForSystemState(extension, plat::IrpPowerState(irp));
  // No device request is needed when the adapter is already in the mapped state, for example on a
  // change to the working state while DevicePowerState is D0.
  if (deviceState == extension->DevicePowerState) {
    const plat::NtStatus status = PassPowerDown(extension, irp);
    IoDecrement(extension);
    return status;
  }
  // The request is stored before RequestPowerIrp is called because SystemPowerCompletion can run
  // before that call returns, and it takes the request from this field.
  extension->PendingSystemPowerIrp = irp;
  plat::MarkIrpPending(irp);
  const plat::NtStatus status = plat::RequestPowerIrp(extension->PhysicalDeviceObject, plat::kIrpMnSetPower,
                                                      deviceState, SystemPowerCompletion, device);
  if (!plat::NtSuccess(status)) {
    // No device request could be issued: the system request goes on at once.
    extension->PendingSystemPowerIrp = nullptr;
    // The request is already marked pending, so this path also has to return kStatusPending and
    // the status of PassPowerDown is dropped.
    PassPowerDown(extension, irp);
    IoDecrement(extension);
  }
  return plat::kStatusPending;
}

plat::NtStatus HandleWaitWake(plat::DeviceObject* device, plat::Irp* irp) {
  DeviceExtension* extension = ExtensionOf(device);
  if (extension->DevicePowerState == plat::kPowerDeviceD0 ||
      extension->DeviceCapabilities.DeviceWake > extension->DevicePowerState) {
    plat::StartNextPowerIrp(irp);
    CompleteWithStatus(irp, plat::kStatusInvalidDeviceState);
    IoDecrement(extension);
    return plat::kStatusInvalidDeviceState;
  }
  // The forward below blocks until the lower drivers finish the wait-wake request. A system power
  // request handled in the meantime sees WakeArmed in DeviceStateForSystemState and gets its
  // device state from the capability table.
  extension->WakeArmed = true;
  const plat::NtStatus status = plat::ForwardPowerAndWait(extension->LowerDeviceObject, irp);
  extension->WakeArmed = false;
  CompleteForwarded(irp, status);
  IoDecrement(extension);
  return status;
}

}  // namespace

// Without an outstanding wait-wake request, every state but the working one maps to D3. The range
// check keeps systemState inside the capability table, so a value past its end also gives D3.
std::uint32_t DeviceStateForSystemState(const DeviceExtension* extension, std::uint32_t systemState) {
  if (systemState == plat::kPowerSystemWorking) return plat::kPowerDeviceD0;
  if (extension->WakeArmed && systemState < plat::kPowerSystemStateCount) {
    return extension->DeviceCapabilities.DeviceState[systemState];
  }
  return plat::kPowerDeviceD3;
}

plat::NtStatus DispatchPower(plat::DeviceObject* device, plat::Irp* irp) {
  DeviceExtension* extension = ExtensionOf(device);
  const std::uint32_t state = CurrentDeviceState(extension);
  if (state == Removed) {
    plat::StartNextPowerIrp(irp);
    return CompleteWithStatus(irp, plat::kStatusDeletePending);
  }
  if (state == NotStarted) {
    // StartNextPowerIrp has to run while the request's current stack location is still this
    // driver's, so it comes before the skip.
    plat::StartNextPowerIrp(irp);
    plat::SkipCurrentStackLocation(irp);
    return plat::CallPowerDriver(extension->LowerDeviceObject, irp);
  }
  IoIncrement(extension);
  switch (plat::IrpMinorFunction(irp)) {
    case plat::kIrpMnSetPower:
      return plat::IrpPowerType(irp) == plat::PowerType::Device ? HandleDevicePower(device, irp)
                                                                 : HandleSystemPower(device, irp);
    case plat::kIrpMnWaitWake:
      return HandleWaitWake(device, irp);
    default: {
      const plat::NtStatus status = PassPowerDown(extension, irp);
      IoDecrement(extension);
      return status;
    }
  }
}

bool SetDevicePower(plat::DeviceObject* device, std::uint32_t newState) {
  DeviceExtension* extension = ExtensionOf(device);
  const bool poweringDown = newState == plat::kPowerDeviceD1 || newState == plat::kPowerDeviceD2 ||
                           newState == plat::kPowerDeviceD3;
  // A state the adapter does not know changes nothing, so it holds nothing.
  if (poweringDown && !ClosePowerGate(extension)) {
    // A request still inside after the wait loses its reply to the power
    // loss; its transfer fails on its own time limit.
    DebugPrint(kDebugTransferFailure, "SetDevicePower: requests still in flight at power-down\n");
  }
  switch (newState) {
    case plat::kPowerDeviceD0:
      return true;
    case plat::kPowerDeviceD1:
    case plat::kPowerDeviceD2:
      // D1 and D2 leave the monitor lines and the display as they are, yet a later D0 runs the
      // same full restore as after D3.
      PowerDownNotify(extension, newState);
      return false;
    case plat::kPowerDeviceD3:
      // MonitorLinesHeld stays set although the lines are lowered, which is how PowerUpCompletion
      // knows to raise them again.
      if (extension->MonitorLinesHeld) LowerMonitorLines(extension);
      PowerDownDisplay(device);
      PowerDownNotify(extension, newState);
      return false;
    default:
      return false;
  }
}

plat::NtStatus PowerUpCompletion(plat::DeviceObject* device, plat::Irp* irp) {
  DeviceExtension* extension = ExtensionOf(device);
  extension->DevicePowerState = plat::kPowerDeviceD0;
  SetDisplayPowerRequest(extension, true);
  // The restore runs to its end whatever the adapter answers.
  (void)SetPinControl(extension);
  WriteRegister(extension, hwreg::kRegAdapterControl, kAdapterEnable);
  UploadBlankColorTable(device);
  WriteRegister(extension, hwreg::kRegSyncControl, hwreg::kSyncControlCleared);
  SendDataPipeTimeout(extension);
  pixel_kernels::ChoosePixelKernels(extension);
  InitFrameMemory(extension);
  if (extension->MonitorLinesHeld) RaiseMonitorLines(extension);
  // The adapter is restored: clients told so may call in at once.
  OpenPowerGate(extension);
  NotifyClients(extension, kNotifyPoweredUp);
  CompleteForwarded(irp, plat::kStatusSuccess);
  IoDecrement(extension);
  return plat::kStatusSuccess;
}

// Passes on the system request that HandleSystemPower held, whatever the outcome of the device
// request. The field is cleared first because PassPowerDown lets the next power request in, and
// that one may need the same field. The driver's own device object comes through context, since
// the device request was addressed to PhysicalDeviceObject.
void SystemPowerCompletion(plat::DeviceObject*, std::uint8_t, std::uint32_t, void* context, plat::IoStatusBlock*) {
  auto* device = static_cast<plat::DeviceObject*>(context);
  DeviceExtension* extension = ExtensionOf(device);
  plat::Irp* held = extension->PendingSystemPowerIrp;
  extension->PendingSystemPowerIrp = nullptr;
  if (held != nullptr) PassPowerDown(extension, held);
  IoDecrement(extension);
}

}  // namespace usbdisp
