#include "driver/pnp.h"

#include "client/client_records.h"
#include "driver/add_device.h"
#include "driver/power.h"
#include "device/io_count.h"
#include "device/power_gate.h"
#include "device/request_completion.h"
#include "driver/start_sequence.h"
#include "driver/usb_config.h"
#include "platform/memory.h"
#include "platform/pool.h"
#include "platform/thread.h"
#include "platform/request_wait.h"
#include "transport/bulk_transfer.h"
#include "update/staging_buffers.h"
#include "update/update_queue.h"
#include "update/worker_control.h"

namespace usbdisp {

namespace {

// Remembers one earlier state only: Working, PendingStop, Stopped leaves PendingStop in
// PrevDeviceState. The lock keeps the two fields a matching pair.
void SetDeviceState(DeviceExtension* extension, std::uint32_t state) {
  plat::SpinLockGuard guard(&extension->StateLock);
  extension->PrevDeviceState = CurrentDeviceState(extension);
  StoreShared(extension->DeviceState, state);
}

// Swaps the two states, so a cancelled stop goes from PendingStop with Working remembered to
// Working with PendingStop remembered.
void RestorePreviousState(DeviceExtension* extension) {
  plat::SpinLockGuard guard(&extension->StateLock);
  const std::uint32_t current = CurrentDeviceState(extension);
  StoreShared(extension->DeviceState, extension->PrevDeviceState);
  extension->PrevDeviceState = current;
}

plat::NtStatus PassDown(DeviceExtension* extension, plat::Irp* irp) {
  plat::SkipCurrentStackLocation(irp);
  return plat::CallDriver(extension->LowerDeviceObject, irp);
}

plat::NtStatus SucceedAndPassDown(DeviceExtension* extension, plat::Irp* irp) {
  plat::SetIrpStatus(irp, plat::kStatusSuccess);
  plat::SetIrpInformation(irp, 0);
  return PassDown(extension, irp);
}

void DisableInterfaceAndFreeNames(DeviceExtension* extension) {
  // A removal goes on whether or not the interface could be switched off.
  if (extension->InterfaceName.Buffer != nullptr) {
    (void)plat::SetDeviceInterfaceState(&extension->InterfaceName, false);
  }
  plat::FreeUnicodeString(&extension->InterfaceName);
  plat::FreeUnicodeString(&extension->SecondInterfaceName);
}

plat::NtStatus HandleStart(plat::DeviceObject* device, plat::Irp* irp) {
  DeviceExtension* extension = ExtensionOf(device);
  plat::NtStatus status = plat::ForwardAndWait(ExtensionOf(device)->LowerDeviceObject, irp);
  if (plat::NtSuccess(status)) status = ConfigureUsb(device);
  if (plat::NtSuccess(status) && !TakeStagingBuffers(extension)) status = plat::kStatusInsufficientResources;
  if (plat::NtSuccess(status)) {
    plat::SetIrpInformation(irp, 0);
    // The device is working from here on, but the bring-up owns the
    // adapter: its frame clear must not interleave with the pixels of a
    // worker or a mode set that a client or tool starts meanwhile, so they
    // wait at the power gate until the bring-up has ended.
    (void)ClosePowerGate(extension);
    SetDeviceState(extension, Working);
    if (status == plat::kStatusSuccess) status = RunStartSequence(device);
    OpenPowerGate(extension);
    // An adapter that stopped answering cannot be started: the failed start
    // makes the system remove and add it again, which clears the latch.
    if (plat::NtSuccess(status) && IsDeviceGone(extension)) status = plat::kStatusNoSuchDevice;
  }
  return CompleteForwarded(irp, status);
}

// Query-stop and query-remove: give back this request's reference, stop the
// worker and wait until nothing is in flight before passing the request on.
plat::NtStatus HandleQuery(DeviceExtension* extension, plat::Irp* irp, std::uint32_t pendingState) {
  // Changed before the drain, so that work testing IsWorking is turned away while the count falls.
  SetDeviceState(extension, pendingState);
  IoDecrement(extension);
  NotifyClients(extension, kNotifyUnavailable);
  StopUpdateWorker(extension->DeviceObject);
  // StopEvent is set at count 1, the device's own reference. With one transfer in flight the count
  // is 3 on entry, 2 after the IoDecrement above, and 1 when the transfer ends. If this request
  // kept its reference, the count could not get below 2 and the wait would not end.
  plat::WaitForEvent(&extension->StopEvent);
  return SucceedAndPassDown(extension, irp);
}

plat::NtStatus HandleCancelStop(plat::DeviceObject* device, plat::Irp* irp) {
  DeviceExtension* extension = ExtensionOf(device);
  // A cancel can arrive with no stop pending. It still goes down, but the second state check then
  // skips the restore and the notification.
  if (CurrentDeviceState(extension) != PendingStop) {
    plat::SetIrpStatus(irp, plat::kStatusSuccess);
    plat::SetIrpInformation(irp, 0);
  }
  const plat::NtStatus status = plat::ForwardAndWait(ExtensionOf(device)->LowerDeviceObject, irp);
  if (plat::NtSuccess(status) && CurrentDeviceState(extension) == PendingStop) {
    RestorePreviousState(extension);
    NotifyClients(extension, kNotifyRestored);
  }
  return CompleteForwarded(irp, status);
}

plat::NtStatus HandleCancelRemove(plat::DeviceObject* device, plat::Irp* irp) {
  DeviceExtension* extension = ExtensionOf(device);
  if (CurrentDeviceState(extension) != PendingRemove) return SucceedAndPassDown(extension, irp);
  const plat::NtStatus status = plat::ForwardAndWait(ExtensionOf(device)->LowerDeviceObject, irp);
  // Clients hear of the return only after the lower drivers have accepted the cancel; otherwise
  // the pending state stays.
  if (plat::NtSuccess(status)) {
    RestorePreviousState(extension);
    NotifyClients(extension, kNotifyRestored);
  }
  return CompleteForwarded(irp, status);
}

plat::NtStatus HandleStop(plat::DeviceObject* device, plat::Irp* irp) {
  DeviceExtension* extension = ExtensionOf(device);
  SetDeviceState(extension, Stopped);
  NotifyClients(extension, kNotifyUnavailable);
  StopUpdateWorker(device);
  // Frees the interface record too, so a pipe handle that outlives the stop finds its pipe again
  // by index after the next start.
  ReleaseResources(device);
  // A stop may not fail: the adapter is unconfigured as far as it goes, and
  // the request goes down successful whatever the adapter answered.
  (void)UnconfigureUsb(extension);
  return SucceedAndPassDown(extension, irp);
}

plat::NtStatus HandleSurpriseRemoval(plat::DeviceObject* device, plat::Irp* irp) {
  DeviceExtension* extension = ExtensionOf(device);
  SetDeviceState(extension, SurpriseRemoved);
  // Requests waiting for a power-up go on and fail on the state.
  OpenPowerGate(extension);
  NotifyClients(extension, kNotifySurpriseRemoved);
  StopUpdateWorker(device);
  DisableInterfaceAndFreeNames(extension);
  return SucceedAndPassDown(extension, irp);
}

plat::NtStatus HandleRemove(plat::DeviceObject* device, plat::Irp* irp) {
  DeviceExtension* extension = ExtensionOf(device);
  // Tested before the state is overwritten: a surprise removal has already disabled the interface
  // and freed the names.
  if (CurrentDeviceState(extension) != SurpriseRemoved) DisableInterfaceAndFreeNames(extension);
  SetDeviceState(extension, Removed);
  OpenPowerGate(extension);
  NotifyClients(extension, kNotifyRemoved);
  StopUpdateWorker(device);
  // Two references go: the one DispatchPnp took and the device's own. An idle adapter drops from 2
  // to 1 to 0, which sets RemoveEvent; with a request still in flight, that request's IoDecrement
  // reaches 0 instead.
  IoDecrement(extension);
  IoDecrement(extension);
  plat::WaitForEvent(&extension->RemoveEvent);
  // The last IoDecrement sets RemoveEvent while it still holds IoCountLock;
  // taking the lock once waits until it has let go, before the device record
  // that holds the lock is freed.
  { plat::SpinLockGuard drained(&extension->IoCountLock); }
  // Runs after the drain, so no holder of a reference can still be reading the interface record.
  ReleaseResources(device);
  plat::DeviceObject* lower = extension->LowerDeviceObject;
  const plat::NtStatus status = SucceedAndPassDown(extension, irp);
  plat::DetachDevice(lower);
  // The extension goes with the device object, so nothing may touch it from here on.
  plat::DeleteDevice(device);
  return status;
}

// Leaves the request uncompleted on every path; DispatchPnp completes it with the status returned
// here.
plat::NtStatus HandleCapabilities(plat::DeviceObject* device, plat::Irp* irp) {
  DeviceExtension* extension = ExtensionOf(device);
  plat::DeviceCapabilities* capabilities = plat::IrpCapabilities(irp);
  if (capabilities == nullptr || capabilities->Version < plat::kDeviceCapabilitiesVersion ||
      capabilities->Size < sizeof(plat::DeviceCapabilities)) {
    return plat::kStatusUnsuccessful;
  }
  capabilities->Flags |= plat::kCapabilitySurpriseRemovalOk;
  const plat::NtStatus status = plat::ForwardAndWait(ExtensionOf(device)->LowerDeviceObject, irp);
  if (plat::NtSuccess(status)) {
    plat::CopyMemory(&extension->DeviceCapabilities, capabilities, sizeof(plat::DeviceCapabilities));
    // Set again because the lower drivers may have rewritten the flags. The copy saved above keeps
    // the flags as they reported them.
    capabilities->Flags |= plat::kCapabilitySurpriseRemovalOk;
  }
  return status;
}

}  // namespace

plat::NtStatus DispatchPnp(plat::DeviceObject* device, plat::Irp* irp) {
  DeviceExtension* extension = ExtensionOf(device);
  if (CurrentDeviceState(extension) == Removed) return CompleteWithStatus(irp, plat::kStatusDeletePending);
  IoIncrement(extension);

  plat::NtStatus status;
  switch (plat::IrpMinorFunction(irp)) {
    case plat::kIrpMnStartDevice:
      status = HandleStart(device, irp);
      break;
    case plat::kIrpMnQueryRemoveDevice:
      // Returns directly, since HandleQuery has already dropped the reference that the common exit
      // would drop again.
      return HandleQuery(extension, irp, PendingRemove);
    case plat::kIrpMnRemoveDevice:
      // Returns directly because the extension no longer exists once HandleRemove is done.
      return HandleRemove(device, irp);
    case plat::kIrpMnCancelRemoveDevice:
      status = HandleCancelRemove(device, irp);
      break;
    case plat::kIrpMnStopDevice:
      status = HandleStop(device, irp);
      break;
    case plat::kIrpMnQueryStopDevice:
      return HandleQuery(extension, irp, PendingStop);
    case plat::kIrpMnCancelStopDevice:
      status = HandleCancelStop(device, irp);
      break;
    case plat::kIrpMnQueryCapabilities:
      status = CompleteWithStatus(irp, HandleCapabilities(device, irp));
      break;
    case plat::kIrpMnSurpriseRemoval:
      status = HandleSurpriseRemoval(device, irp);
      break;
    default:
      // Requests not handled here go down with their status untouched.
      status = PassDown(extension, irp);
      break;
  }
  IoDecrement(extension);
  return status;
}

void ReleaseResources(plat::DeviceObject* device) {
  DeviceExtension* extension = ExtensionOf(device);
  // A pending image lives in the source staging buffer: freed here, and the
  // next start takes new, uninitialised buffers, so the image is forgotten.
  {
    plat::SpinLockGuard guard(&extension->WorkerRequestLock);
    extension->ImageRequestPending = false;
    plat::SetEvent(&extension->ImageDoneEvent);
  }
  ReleaseStagingBuffers(extension);
  if (extension->InterfaceInfo != nullptr) {
    plat::FreePool(extension->InterfaceInfo);
    extension->InterfaceInfo = nullptr;
  }
  plat::SpinLockGuard guard(&extension->UpdateQueueLock);
  DiscardUpdateRectangles(extension);
}

}  // namespace usbdisp
