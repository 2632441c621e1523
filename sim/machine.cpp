/*
 * Takes a driver through its life on a simulated system: entry, add-device, start, stop, removal
 * and unload. The request senders hold callbacks to TopOfStack, so their target changes by itself:
 * the physical device while fdo_ is null, the driver's device once AddDevice has found it. Removal
 * clears fdo_ when the driver has deleted that device, and unloading clears driver_. The
 * destructor carries out whichever of these last two steps is still due.
 */
#include "sim/machine.h"

#include <algorithm>

#include "platform/host/host.h"
#include "platform/registry.h"
#include "sim/little_endian.h"

namespace sim {

Machine::Machine(UsbDeviceModel& model, MachineOptions options)
    : options_(std::move(options)),
      servicePath_(options_.serviceKeyPath),
      bus_(model, options_.bus),
      pnp_([this] { return TopOfStack(); }, options_.requestDeadline),
      io_([this] { return TopOfStack(); }, options_.requestDeadline) {
  // The string points into servicePath_ and owns nothing, so servicePath_ must not be changed
  // while the machine lives.
  registryPath_.Buffer = servicePath_.data();
  // Counted in bytes, without a terminator: a path of 10 characters gives 20.
  registryPath_.Length = static_cast<std::uint16_t>(servicePath_.size() * sizeof(char16_t));
  registryPath_.MaximumLength = registryPath_.Length;
  if (options_.clockScale > 0) plat::host::SetClockScale(options_.clockScale);
  // An installed driver always has its service key, with or without values.
  plat::host::CreateRegistryKey(servicePath_);
  // One stack on this machine: every physical device's top is the driver's.
  power_ = std::make_unique<PowerManager>([this](plat::DeviceObject*) { return TopOfStack(); },
                                          bus_.PhysicalDevice(), options_.requestDeadline);
}

Machine::~Machine() {
  if (fdo_ != nullptr) RemoveUnchecked();
  if (driver_ != nullptr) {
    if (plat::UnloadRoutine unload = plat::host::UnloadOf(driver_)) unload(driver_);
    plat::host::DeleteDriverObject(driver_);
  }
  // The power manager goes after removal and unload, so power requests the driver makes during
  // them still find a sink.
  power_.reset();
}

plat::NtStatus Machine::LoadDriver() {
  if (options_.driverEntry == nullptr || driver_ != nullptr) return plat::kStatusInvalidDeviceState;
  driver_ = plat::host::CreateDriverObject(options_.driverName);
  const plat::NtStatus status = options_.driverEntry(driver_, &registryPath_);
  if (!plat::NtSuccess(status)) {
    // A driver whose entry fails is not loaded; its unload routine never runs.
    plat::host::DeleteDriverObject(driver_);
    driver_ = nullptr;
  }
  return status;
}

plat::NtStatus Machine::AddDevice() {
  if (driver_ == nullptr || fdo_ != nullptr) return plat::kStatusInvalidDeviceState;
  plat::AddDeviceRoutine addDevice = plat::host::AddDeviceOf(driver_);
  if (addDevice == nullptr) return plat::kStatusNotImplemented;
  // The driver does not hand back the device it creates, so the new one is found by comparing the
  // lists before and after. If there are several, the last listed is taken; if there is none, fdo_
  // stays null and requests still go to the physical device.
  const std::vector<plat::DeviceObject*> before = plat::host::DevicesOf(driver_);
  const plat::NtStatus status = addDevice(driver_, bus_.PhysicalDevice());
  if (!plat::NtSuccess(status)) return status;
  for (plat::DeviceObject* device : plat::host::DevicesOf(driver_)) {
    if (std::find(before.begin(), before.end(), device) == before.end()) fdo_ = device;
  }
  return status;
}

// Nothing is rolled back: after a failed start the driver stays loaded and its device stays in
// place.
plat::NtStatus Machine::Boot() {
  plat::NtStatus status = LoadDriver();
  if (plat::NtSuccess(status)) status = AddDevice();
  if (plat::NtSuccess(status)) {
    const RequestResult started = Start();
    status = started.completed ? started.status : plat::kStatusTimeout;
  }
  return status;
}

RequestResult Machine::Stop() {
  RequestResult result = pnp_.QueryStop();
  if (result.completed && plat::NtSuccess(result.status)) result = pnp_.Stop();
  return result;
}

RequestResult Machine::RemoveUnchecked() {
  RequestResult result = pnp_.Remove();
  // After a timeout the removal may still be running, so fdo_ is kept.
  if (result.completed && driver_ != nullptr) {
    const auto devices = plat::host::DevicesOf(driver_);
    // Compares addresses without touching the object, which the driver may have deleted.
    if (std::find(devices.begin(), devices.end(), fdo_) == devices.end()) fdo_ = nullptr;
  }
  return result;
}

RequestResult Machine::Remove() {
  RequestResult result = RemoveUnchecked();
  if (result.completed && fdo_ != nullptr) {
    plat::host::VerifierFail("device object of " + options_.driverName + " still present after removal");
  }
  return result;
}

RequestResult Machine::SurpriseRemove() {
  bus_.Unplug();
  RequestResult result = pnp_.SurpriseRemoval();
  // A timeout ends the sequence here, but a surprise removal that completed with a failure status
  // is still followed by removal.
  if (!result.completed) return result;
  return Remove();
}

void Machine::UnloadDriver() {
  if (driver_ == nullptr) return;
  if (plat::UnloadRoutine unload = plat::host::UnloadOf(driver_)) unload(driver_);
  plat::host::DeleteDriverObject(driver_);
  driver_ = nullptr;
  plat::host::CheckNoPoolInUse("after unload");
}

void Machine::SetSetting(const std::u16string& name, std::uint32_t type, const std::vector<std::uint8_t>& data) {
  plat::host::SetRegistryValue(servicePath_, name, type, data);
}

void Machine::SetDwordSetting(const std::u16string& name, std::uint32_t value) {
  std::vector<std::uint8_t> data;
  PutLe32(data, value);
  SetSetting(name, plat::kRegDword, data);
}

}  // namespace sim
