/*
 * Implements a small WDM function driver that the tests load into the simulated machine.
 * DriverEntry registers the routines, AddDevice attaches a device above the bus, and the start
 * request reads the configuration and fills in the pipe handles that later control codes and
 * writes use. Control codes and configuration wait for their URBs, while writes finish in a
 * completion routine. A system power request is held until the device power request it causes has
 * completed. Tests steer and observe the driver through the shared State() record.
 */
#include "pass_through_driver.h"

#include "platform/pool.h"
#include "platform/power.h"
#include "platform/sync.h"
#include "sim/little_endian.h"

namespace simtest::passthrough {
namespace {

// Lives inside the device object, so it is gone after DeleteDevice. AddDevice clears it and sets
// the device pointers; the pipe handles stay null until Configure has run.
struct Extension {
  plat::DeviceObject* self;
  plat::DeviceObject* lower;
  plat::DeviceObject* physical;
  plat::UsbPipeHandle commandPipe;
  plat::UsbPipeHandle replyPipe;
  plat::UsbPipeHandle dataPipe;
};

// Pool block allocated by DriverEntry and owned by the driver until Unload frees it or hands it to
// gLeaked.
void* gRegistryCopy = nullptr;
void* gLeaked = nullptr;  // what an unload told to leak left behind

Extension* ExtensionOf(plat::DeviceObject* device) { return static_cast<Extension*>(plat::DeviceExtensionOf(device)); }

// Status and information are set first, because the request must not be touched once it is
// completed. The status is returned so that a dispatch routine can pass the same value to its
// caller.
plat::NtStatus Complete(plat::Irp* irp, plat::NtStatus status, std::uintptr_t information = 0) {
  plat::SetIrpStatus(irp, status);
  plat::SetIrpInformation(irp, information);
  plat::CompleteRequest(irp);
  return status;
}

// Gives the lower driver this driver's own stack location, so no completion routine can be set
// here. The caller gives up the request with this call.
plat::NtStatus PassDown(Extension* extension, plat::Irp* irp) {
  plat::SkipCurrentStackLocation(irp);
  return plat::CallDriver(extension->lower, irp);
}

plat::NtStatus SignalEvent(plat::DeviceObject*, plat::Irp*, void* context) {
  plat::SetEvent(static_cast<plat::KernelEvent*>(context));
  // Stops completion at this driver, so that ForwardAndWait gets the request back and its caller
  // can complete it later.
  return plat::kStatusMoreProcessingRequired;
}

// Sends the request down and takes it back once the lower driver is done. The caller must then
// complete it, since completion was stopped halfway.
plat::NtStatus ForwardAndWait(Extension* extension, plat::Irp* irp) {
  plat::KernelEvent event;
  plat::InitializeEvent(&event, plat::EventType::Notification, false);
  // Copied rather than skipped, because the completion routine needs a stack location of its own
  // below this one.
  plat::CopyCurrentStackLocationToNext(irp);
  plat::SetCompletionRoutine(irp, &SignalEvent, &event, true, true, true);
  // Any other result means the completion routine has already run, so there is nothing to wait
  // for.
  if (plat::CallDriver(extension->lower, irp) == plat::kStatusPending) plat::WaitForEvent(&event);
  return plat::IrpStatus(irp);
}

// Sends a URB on a new request and blocks until it is done, so the event, the status block and a
// URB on the caller's stack stay valid throughout.
plat::NtStatus SubmitUrb(Extension* extension, void* urb) {
  plat::KernelEvent event;
  plat::IoStatusBlock ioStatus{};
  plat::InitializeEvent(&event, plat::EventType::Notification, false);
  plat::Irp* irp = plat::BuildSubmitUrbRequest(extension->lower, urb, &event, &ioStatus);
  if (irp == nullptr) return plat::kStatusInsufficientResources;
  plat::NtStatus status = plat::CallDriver(extension->lower, irp);
  if (status == plat::kStatusPending) {
    plat::WaitForEvent(&event);
    // After a pending return the real result is in the status block; CallDriver's own value only
    // said that the work was not finished.
    status = ioStatus.Status;
  }
  return status;
}

// Takes either a plain buffer or an MDL; when an MDL is given the buffer is ignored. The call
// blocks until the transfer ends.
plat::NtStatus Bulk(Extension* extension, plat::UsbPipeHandle pipe, bool in, void* buffer, plat::Mdl* mdl,
                    std::uint32_t length, std::uint32_t* moved) {
  plat::UrbBulkOrInterruptTransfer urb{};
  urb.Hdr.Length = sizeof urb;
  urb.Hdr.Function = plat::kUrbFunctionBulkOrInterruptTransfer;
  urb.PipeHandle = pipe;
  urb.TransferFlags = (in ? plat::kUsbdTransferDirectionIn : 0u) | plat::kUsbdShortTransferOk;
  urb.TransferBuffer = mdl == nullptr ? buffer : nullptr;
  urb.TransferBufferMDL = mdl;
  urb.TransferBufferLength = length;
  const plat::NtStatus status = SubmitUrb(extension, &urb);
  // The bus replaces the requested length with the number of bytes moved, so a short read of 2 out
  // of 8 gives 2.
  if (moved != nullptr) *moved = urb.TransferBufferLength;
  return status;
}

// Reads the configuration descriptor twice, first only its header to learn the full size, then all
// of it. It then selects the configuration and keeps the handles of the three endpoints the driver
// uses.
plat::NtStatus Configure(Extension* extension) {
  std::uint8_t header[plat::kUsbConfigurationDescriptorLength] = {};
  plat::UrbControlDescriptorRequest read{};
  read.Hdr.Length = sizeof read;
  read.Hdr.Function = plat::kUrbFunctionGetDescriptorFromDevice;
  read.DescriptorType = plat::kUsbConfigurationDescriptorType;
  read.TransferBuffer = header;
  read.TransferBufferLength = sizeof header;
  plat::NtStatus status = SubmitUrb(extension, &read);
  if (!plat::NtSuccess(status)) return status;
  // Bytes 2 and 3 of the header hold the total length, low byte first: 2E 00 means 46 bytes.
  const std::uint16_t total = sim::GetLe16(header + 2);
  auto* descriptor = static_cast<std::uint8_t*>(plat::AllocatePool(plat::PoolType::NonPaged, total, kPoolTag));
  if (descriptor == nullptr) return plat::kStatusInsufficientResources;
  read.TransferBuffer = descriptor;
  read.TransferBufferLength = total;
  status = SubmitUrb(extension, &read);
  if (plat::NtSuccess(status)) {
    // Looks for interface 0 with alternate setting 0; each -1 accepts any class, subclass or
    // protocol. The empty second entry ends the list.
    plat::UsbInterfaceListEntry list[2] = {
        {plat::ParseConfigurationDescriptor(descriptor, total, descriptor, 0, 0, -1, -1, -1), nullptr}, {}};
    // Without a matching interface no request is built, and the function reports insufficient
    // resources just as for a failed allocation.
    plat::UrbSelectConfiguration* select =
        list[0].InterfaceDescriptor ? plat::CreateConfigurationRequest(descriptor, total, list) : nullptr;
    status = select != nullptr ? SubmitUrb(extension, select) : plat::kStatusInsufficientResources;
    if (plat::NtSuccess(status)) {
      const plat::UsbInterfaceInformation* interface = list[0].Interface;
      // Pipes are matched by endpoint address and not by position, so their order in the
      // descriptor does not matter.
      for (std::uint32_t p = 0; p < interface->NumberOfPipes; ++p) {
        const plat::UsbPipeInformation& pipe = interface->Pipes[p];
        if (pipe.EndpointAddress == kCommandEndpoint) extension->commandPipe = pipe.PipeHandle;
        if (pipe.EndpointAddress == kReplyEndpoint) extension->replyPipe = pipe.PipeHandle;
        if (pipe.EndpointAddress == kDataEndpoint) extension->dataPipe = pipe.PipeHandle;
      }
    }
    // Freed only after the loop, because the interface information read there lies inside this
    // block.
    if (select != nullptr) plat::FreePool(select);
  }
  plat::FreePool(descriptor);
  return status;
}

// The URB is zero-filled, so its configuration descriptor is null, which asks the bus to put the
// device in the unconfigured state.
plat::NtStatus Unconfigure(Extension* extension) {
  plat::UrbSelectConfiguration urb{};
  urb.Hdr.Length = sizeof urb;
  urb.Hdr.Function = plat::kUrbFunctionSelectConfiguration;
  return SubmitUrb(extension, &urb);
}

plat::NtStatus DispatchPnp(plat::DeviceObject* device, plat::Irp* irp) {
  Extension* extension = ExtensionOf(device);
  switch (plat::IrpMinorFunction(irp)) {
    case plat::kIrpMnStartDevice: {
      // The bus must have started the device before URBs can be sent to it, so the request goes
      // down first and is completed here after Configure.
      plat::NtStatus status = ForwardAndWait(extension, irp);
      if (plat::NtSuccess(status)) status = Configure(extension);
      return Complete(irp, status);
    }
    case plat::kIrpMnStopDevice: {
      // The reverse of start: the URB has to be sent while the device below is still running,
      // before the stop request reaches the bus.
      plat::SetIrpStatus(irp, Unconfigure(extension));
      return PassDown(extension, irp);
    }
    case plat::kIrpMnRemoveDevice: {
      plat::SetIrpStatus(irp, plat::kStatusSuccess);
      // The status is kept in a local because the request is no longer ours after this call.
      // Detaching comes next, as it reads the extension that DeleteDevice destroys.
      const plat::NtStatus status = PassDown(extension, irp);
      plat::DetachDevice(extension->lower);
      plat::DeleteDevice(device);
      return status;
    }
    default:
      return PassDown(extension, irp);
  }
}

// The system request waits for the device request it caused, then goes down.
struct HeldSystemRequest {
  Extension* extension;
  plat::Irp* irp;
};

// Runs when the device power request is done, or is called directly when that request could not be
// made. It therefore uses only the context, and it frees the context at the end.
void PassHeldSystemRequest(plat::DeviceObject*, std::uint8_t, std::uint32_t, void* context, plat::IoStatusBlock*) {
  auto* held = static_cast<HeldSystemRequest*>(context);
  // Copied rather than skipped: DispatchPower marked this stack location pending, so it must not
  // be handed to the lower driver.
  plat::CopyCurrentStackLocationToNext(held->irp);
  plat::StartNextPowerIrp(held->irp);
  (void)plat::CallPowerDriver(held->extension->lower, held->irp);
  plat::FreePool(held);
}

plat::NtStatus DispatchPower(plat::DeviceObject* device, plat::Irp* irp) {
  Extension* extension = ExtensionOf(device);
  if (plat::IrpMinorFunction(irp) == plat::kIrpMnSetPower) {
    const std::uint32_t state = plat::IrpPowerState(irp);
    if (plat::IrpPowerType(irp) == plat::PowerType::Device) {
      State().lastDevicePower = state;
    } else {
      auto* held = static_cast<HeldSystemRequest*>(
          plat::AllocatePool(plat::PoolType::NonPaged, sizeof(HeldSystemRequest), kPoolTag));
      // If the allocation failed, the system request goes straight down below without a device
      // request.
      if (held != nullptr) {
        *held = HeldSystemRequest{extension, irp};
        // The working state maps to D0 and every other system state to D3.
        const std::uint32_t deviceState =
            state == plat::kPowerSystemWorking ? plat::kPowerDeviceD0 : plat::kPowerDeviceD3;
        // Marked before the device request is made, since the callback may pass this request down,
        // and see it finished, before RequestPowerIrp returns.
        plat::MarkIrpPending(irp);
        const plat::NtStatus status = plat::RequestPowerIrp(extension->physical, plat::kIrpMnSetPower, deviceState,
                                                            &PassHeldSystemRequest, held);
        // On failure the callback will not run, so the held request is passed on here. Pending is
        // still the right return value, because the request is already marked.
        if (!plat::NtSuccess(status)) PassHeldSystemRequest(nullptr, 0, 0, held, nullptr);
        return plat::kStatusPending;
      }
    }
  }
  plat::StartNextPowerIrp(irp);
  plat::SkipCurrentStackLocation(irp);
  return plat::CallPowerDriver(extension->lower, irp);
}

plat::NtStatus DispatchCreateClose(plat::DeviceObject*, plat::Irp* irp) { return Complete(irp, plat::kStatusSuccess); }

plat::NtStatus DispatchDeviceControl(plat::DeviceObject* device, plat::Irp* irp) {
  Extension* extension = ExtensionOf(device);
  auto* buffer = static_cast<std::uint8_t*>(plat::IrpSystemBuffer(irp));
  const std::uint32_t inputLength = plat::IrpInputBufferLength(irp);
  const std::uint32_t outputLength = plat::IrpOutputBufferLength(irp);
  std::uint32_t moved = 0;
  switch (plat::IrpIoControlCode(irp)) {
    // Nothing is copied: buffered input and output share one system buffer, so the input is
    // already in place. Only the count matters: 5 bytes in and room for 3 gives 3.
    case kEchoCode: {
      const std::uint32_t count = inputLength < outputLength ? inputLength : outputLength;
      return Complete(irp, plat::kStatusSuccess, count);
    }
    case kSendCode:
      return Complete(irp, Bulk(extension, extension->commandPipe, false, buffer, nullptr, inputLength, &moved));
    case kReceiveCode: {
      const plat::NtStatus status = Bulk(extension, extension->replyPipe, true, buffer, nullptr, outputLength, &moved);
      // The information value tells the I/O manager how many bytes to copy back to the caller, so
      // a failed read reports none.
      return Complete(irp, status, plat::NtSuccess(status) ? moved : 0);
    }
    case kDirectCode: {
      // With the in-direct method the caller's output buffer arrives as an MDL and here carries
      // data to the device. There is none when that buffer is empty.
      plat::Mdl* mdl = plat::IrpMdl(irp);
      if (mdl == nullptr) return Complete(irp, plat::kStatusInvalidParameter);
      const plat::NtStatus status = Bulk(extension, extension->dataPipe, false, nullptr, mdl, outputLength, &moved);
      return Complete(irp, status, moved);
    }
    default:
      return Complete(irp, plat::kStatusInvalidDeviceRequest);
  }
}

// Kept in pool and not on the stack, because DispatchWrite may return while the bus is still using
// the URB.
struct WriteContext {
  plat::UrbBulkOrInterruptTransfer urb;
};

// Finishes a write on success, failure or cancellation. The byte count is read from the URB before
// the block holding it is freed.
plat::NtStatus WriteDone(plat::DeviceObject*, plat::Irp* irp, void* context) {
  auto* write = static_cast<WriteContext*>(context);
  if (plat::NtSuccess(plat::IrpStatus(irp))) plat::SetIrpInformation(irp, write->urb.TransferBufferLength);
  plat::FreePool(write);
  // DispatchWrite returns whatever CallDriver returned, so a pending result from below must also
  // be marked at this level.
  if (plat::IrpPendingReturned(irp)) plat::MarkIrpPending(irp);
  return plat::IrpStatus(irp);
}

plat::NtStatus DispatchWrite(plat::DeviceObject* device, plat::Irp* irp) {
  Extension* extension = ExtensionOf(device);
  plat::Mdl* mdl = plat::IrpMdl(irp);
  if (mdl == nullptr) return Complete(irp, plat::kStatusSuccess);
  auto* write = static_cast<WriteContext*>(plat::AllocatePool(plat::PoolType::NonPaged, sizeof(WriteContext), kPoolTag));
  if (write == nullptr) return Complete(irp, plat::kStatusInsufficientResources);
  *write = WriteContext{};
  write->urb.Hdr.Length = sizeof write->urb;
  write->urb.Hdr.Function = plat::kUrbFunctionBulkOrInterruptTransfer;
  write->urb.PipeHandle = extension->dataPipe;
  write->urb.TransferFlags = plat::kUsbdShortTransferOk;
  write->urb.TransferBufferMDL = mdl;
  write->urb.TransferBufferLength = plat::MdlByteCount(mdl);
  plat::SetNextStackSubmitUrb(irp, &write->urb);
  // Called for all three outcomes, because the routine is what frees the context. It may run
  // inside CallDriver, so the context must not be used after that call.
  plat::SetCompletionRoutine(irp, &WriteDone, write, true, true, true);
  return plat::CallDriver(extension->lower, irp);
}

plat::NtStatus DispatchSystemControl(plat::DeviceObject* device, plat::Irp* irp) {
  return PassDown(ExtensionOf(device), irp);
}

plat::NtStatus AddDevice(plat::DriverObject* driver, plat::DeviceObject* physical) {
  plat::DeviceObject* device = nullptr;
  const plat::NtStatus status = plat::CreateDevice(driver, sizeof(Extension), plat::kFileDeviceUnknown,
                                                   plat::kNoDeviceCharacteristics, false,
                                                   plat::DeviceAccess::Everyone, &device);
  if (!plat::NtSuccess(status)) return status;
  Extension* extension = ExtensionOf(device);
  *extension = Extension{};
  extension->self = device;
  extension->physical = physical;
  extension->lower = plat::AttachDeviceToDeviceStack(device, physical);
  // Direct I/O is what makes writes arrive with an MDL. The initializing flag is cleared last,
  // once the extension is filled in, because the device cannot be opened until then.
  plat::ChangeDeviceFlags(device, plat::kDoDirectIo | plat::kDoPowerPagable, plat::kDoDeviceInitializing);
  return plat::kStatusSuccess;
}

// Leaves gRegistryCopy null either way. In the leaking case the block moves to gLeaked, so that
// ReleaseLeak can still free it.
void Unload(plat::DriverObject*) {
  ++State().unloads;
  if (State().leakAtUnload) {
    gLeaked = gRegistryCopy;
  } else if (gRegistryCopy != nullptr) {
    plat::FreePool(gRegistryCopy);
  }
  gRegistryCopy = nullptr;
}

}  // namespace

// Created on first use. The fields are atomic, so a test can read them while the driver runs on
// another thread.
Observed& State() {
  static Observed observed;
  return observed;
}

void ReleaseLeak() {
  if (gLeaked != nullptr) plat::FreePool(gLeaked);
  gLeaked = nullptr;
}

// Resets the observations only; a test that made the driver leak has to call ReleaseLeak itself.
void Reset() {
  State().leakAtUnload = false;
  State().unloads = 0;
  State().lastDevicePower = 0;
  State().registryPathBytes = 0;
}

plat::NtStatus DriverEntry(plat::DriverObject* driver, const plat::UnicodeString* registryPath) {
  plat::SetAddDeviceRoutine(driver, &AddDevice);
  plat::SetUnloadRoutine(driver, &Unload);
  plat::SetDispatchRoutine(driver, plat::kIrpMjCreate, &DispatchCreateClose);
  plat::SetDispatchRoutine(driver, plat::kIrpMjClose, &DispatchCreateClose);
  plat::SetDispatchRoutine(driver, plat::kIrpMjPnp, &DispatchPnp);
  plat::SetDispatchRoutine(driver, plat::kIrpMjPower, &DispatchPower);
  plat::SetDispatchRoutine(driver, plat::kIrpMjDeviceControl, &DispatchDeviceControl);
  plat::SetDispatchRoutine(driver, plat::kIrpMjWrite, &DispatchWrite);
  plat::SetDispatchRoutine(driver, plat::kIrpMjSystemControl, &DispatchSystemControl);
  // A copy of the registry path in pool, as drivers keep it, freed at unload.
  State().registryPathBytes = registryPath->Length;
  gRegistryCopy = plat::AllocatePool(plat::PoolType::NonPaged, registryPath->Length + 2u, kPoolTag);
  // A failed allocation fails the load, and Unload copes with the null pointer.
  return gRegistryCopy != nullptr ? plat::kStatusSuccess : plat::kStatusInsufficientResources;
}

}  // namespace simtest::passthrough
