// The bus as the bottom of the device stack: Plug and Play, power and
// system-control requests.
#include "platform/host/host.h"
#include "sim/usb_bus.h"

namespace sim {

plat::NtStatus UsbBus::DispatchPnp(plat::DeviceObject* device, plat::Irp* irp) {
  return FromDevice(device)->OnPnp(irp);
}

plat::NtStatus UsbBus::DispatchPower(plat::DeviceObject* device, plat::Irp* irp) {
  return FromDevice(device)->OnPower(irp);
}

// Nothing below answers system-control requests: they end with the status
// they came with.
plat::NtStatus UsbBus::DispatchSystemControl(plat::DeviceObject* device, plat::Irp* irp) {
  UsbBus* bus = FromDevice(device);
  const plat::NtStatus status = plat::IrpStatus(irp);
  bus->RecordRequest(irp, status);
  plat::CompleteRequest(irp);
  return status;
}

void UsbBus::RecordRequest(plat::Irp* irp, plat::NtStatus status) {
  BusRequestRecord record;
  record.time100ns = plat::host::Now100ns();
  record.majorFunction = plat::IrpMajorFunction(irp);
  record.minorFunction = plat::IrpMinorFunction(irp);
  if (record.majorFunction == plat::kIrpMjPower) {
    record.powerType = static_cast<std::uint32_t>(plat::IrpPowerType(irp));
    record.powerState = plat::IrpPowerState(irp);
  }
  record.status = status;
  {
    std::lock_guard lock(mutex_);
    record.order = NextOrder();
    requests_.push_back(record);
  }
  changed_.notify_all();
}

void UsbBus::FillCapabilities(plat::DeviceCapabilities* capabilities) const {
  capabilities->Size = sizeof(plat::DeviceCapabilities);
  capabilities->Version = 1;
  std::uint32_t flags = capabilities->Flags | plat::kCapabilityRemovable | plat::kCapabilityDeviceD2;
  if (options_.surpriseRemovalOk) {
    flags |= plat::kCapabilitySurpriseRemovalOk;
  } else {
    flags &= ~plat::kCapabilitySurpriseRemovalOk;
  }
  capabilities->Flags = flags;
  capabilities->Address = options_.deviceAddress;
  capabilities->UINumber = options_.deviceAddress;
  for (std::uint32_t state = 0; state < plat::kPowerSystemStateCount; ++state) {
    capabilities->DeviceState[state] = options_.deviceStates[state];
  }
  capabilities->SystemWake = options_.systemWake;
  capabilities->DeviceWake = options_.deviceWake;
}

plat::NtStatus UsbBus::OnPnp(plat::Irp* irp) {
  plat::NtStatus status = plat::IrpStatus(irp);
  switch (plat::IrpMinorFunction(irp)) {
    case plat::kIrpMnQueryCapabilities: {
      plat::DeviceCapabilities* capabilities = plat::IrpCapabilities(irp);
      if (capabilities == nullptr) {
        status = plat::kStatusInvalidParameter;
        break;
      }
      // A bus driver answers only a record of the size and version it knows,
      // in a request sent as the system sends it: not handled yet.
      if (capabilities->Size != sizeof(plat::DeviceCapabilities) ||
          capabilities->Version != plat::kDeviceCapabilitiesVersion ||
          plat::IrpStatus(irp) != plat::kStatusNotSupported) {
        status = plat::kStatusInvalidParameter;
        break;
      }
      FillCapabilities(capabilities);
      status = plat::kStatusSuccess;
      break;
    }
    case plat::kIrpMnStartDevice:
      status = options_.startStatus;
      break;
    case plat::kIrpMnStopDevice:
      // A stop may not fail: a driver above must not pass it down with a
      // failure of its own (an untouched request still says not supported).
      if (!plat::NtSuccess(status) && status != plat::kStatusNotSupported) {
        plat::host::VerifierFail("stop request passed down with a failure status");
      }
      status = plat::kStatusSuccess;
      break;
    case plat::kIrpMnQueryStopDevice:
    case plat::kIrpMnCancelStopDevice:
    case plat::kIrpMnQueryRemoveDevice:
    case plat::kIrpMnCancelRemoveDevice:
    case plat::kIrpMnSurpriseRemoval:
    case plat::kIrpMnRemoveDevice:
      status = plat::kStatusSuccess;
      break;
    default:
      break;  // not ours to answer: the status stays as it came
  }
  RecordRequest(irp, status);
  plat::SetIrpStatus(irp, status);
  plat::CompleteRequest(irp);
  return status;
}

void UsbBus::SetDevicePower(std::uint32_t state) {
  std::uint32_t previous;
  {
    std::unique_lock lock(mutex_);
    previous = devicePower_;
    devicePower_ = state;
    WakeBusThread(lock);  // URBs held while powered down may go now
  }
  // The bus cuts the device's power at D3 and gives it back at D0.
  std::lock_guard model(modelMutex_);
  if (state >= plat::kPowerDeviceD3 && previous < plat::kPowerDeviceD3) model_.PowerDown();
  if (state == plat::kPowerDeviceD0 && previous >= plat::kPowerDeviceD3) model_.PowerUp();
}

plat::NtStatus UsbBus::OnPower(plat::Irp* irp) {
  const std::uint8_t minor = plat::IrpMinorFunction(irp);
  if (minor == plat::kIrpMnWaitWake) {
    plat::MarkIrpPending(irp);
    {
      std::lock_guard lock(mutex_);
      if (waitWake_ != nullptr) {
        // One wait-wake request at a time, as a bus driver allows.
        plat::SetIrpStatus(irp, plat::kStatusInvalidDeviceState);
        plat::CompleteRequest(irp);
        return plat::kStatusPending;
      }
      waitWake_ = irp;
    }
    RecordRequest(irp, plat::kStatusPending);
    if (!plat::host::SetCancelHandler(irp, [this](plat::Irp* cancelled) { OnWaitWakeCancel(cancelled); })) {
      // Cancelled before it could be held.
      {
        std::lock_guard lock(mutex_);
        waitWake_ = nullptr;
      }
      CompleteIrp(irp, plat::kStatusCancelled, 0);
    }
    return plat::kStatusPending;
  }

  plat::NtStatus status = plat::IrpStatus(irp);
  if (minor == plat::kIrpMnSetPower) {
    if (plat::IrpPowerType(irp) == plat::PowerType::Device) SetDevicePower(plat::IrpPowerState(irp));
    status = plat::kStatusSuccess;
  } else if (minor == plat::kIrpMnQueryPower) {
    status = plat::kStatusSuccess;
  }
  RecordRequest(irp, status);
  if (minor == plat::kIrpMnSetPower && options_.completePowerAsync) {
    plat::MarkIrpPending(irp);
    powerWorker_->Post([this, irp, status] { CompleteIrp(irp, status, 0); });
    return plat::kStatusPending;
  }
  plat::SetIrpStatus(irp, status);
  plat::SetIrpInformation(irp, 0);
  plat::CompleteRequest(irp);
  return status;
}

void UsbBus::OnWaitWakeCancel(plat::Irp* irp) {
  {
    std::lock_guard lock(mutex_);
    if (waitWake_ != irp) return;  // TriggerWake is completing it
    waitWake_ = nullptr;
  }
  plat::host::ClearCancelHandler(irp);
  CompleteIrp(irp, plat::kStatusCancelled, 0);
}

bool UsbBus::TriggerWake(plat::NtStatus status) {
  plat::Irp* irp;
  {
    std::lock_guard lock(mutex_);
    irp = waitWake_;
    if (irp == nullptr) return false;
    // Cancellation got there first: its handler completes the request.
    if (!plat::host::ClearCancelHandler(irp)) return false;
    waitWake_ = nullptr;
  }
  CompleteIrp(irp, status, 0);
  return true;
}

bool UsbBus::WaitWakePending() const {
  std::lock_guard lock(mutex_);
  return waitWake_ != nullptr;
}

}  // namespace sim
