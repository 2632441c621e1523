#include "sim/machine.h"

#include <algorithm>

#include "platform/host/host.h"
#include "platform/registry.h"
#include "sim/little_endian.h"

namespace sim {

Machine::Machine(UsbDeviceModel& model, MachineOptions options)
    : host_(this),
      options_(std::move(options)),
      servicePath_(options_.serviceKeyPath),
      bus_(model, options_.bus),
      pnp_([this] { return TopOfStack(); }, options_.requestDeadline),
      io_([this] { return TopOfStack(); }, options_.requestDeadline) {
  registryPath_.Buffer = servicePath_.data();
  registryPath_.Length = static_cast<std::uint16_t>(servicePath_.size() * sizeof(char16_t));
  registryPath_.MaximumLength = registryPath_.Length;
  if (options_.clockScale > 0) plat::host::SetClockScale(options_.clockScale);
  // An installed driver always has its service key, with or without values.
  plat::host::CreateRegistryKey(servicePath_);
  // The driver's own device requests go to the stack of the physical
  // device they name, on whichever adapter it is.
  power_ = std::make_unique<PowerManager>([this](plat::DeviceObject* physical) { return TopOfStackOf(physical); },
                                          bus_.PhysicalDevice(), options_.requestDeadline);
  notifications_ = std::make_unique<TargetNotifications>();
}

Machine::Machine(UsbDeviceModel& model, Machine& host, UsbBusOptions bus)
    : host_(&host),
      options_(host.options_),
      bus_(model, bus),
      pnp_([this] { return TopOfStack(); }, options_.requestDeadline),
      io_([this] { return TopOfStack(); }, options_.requestDeadline) {
  options_.bus = bus;
  power_ = std::make_unique<PowerManager>([this](plat::DeviceObject*) { return TopOfStack(); },
                                          bus_.PhysicalDevice(), options_.requestDeadline, false);
}

Machine::~Machine() {
  // The other adapters go first, while the driver is still loaded.
  while (!adapters_.empty()) {
    std::unique_ptr<Machine> last;
    {
      std::lock_guard lock(adaptersMutex_);
      last = std::move(adapters_.back());
      adapters_.pop_back();
    }
    last.reset();
  }
  if (fdo_ != nullptr) RemoveUnchecked();
  if (driver_ != nullptr) {
    if (plat::UnloadRoutine unload = plat::host::UnloadOf(driver_)) unload(driver_);
    plat::host::DeleteDriverObject(driver_);
  }
  power_.reset();
  notifications_.reset();
}

Machine& Machine::AddAdapter(UsbDeviceModel& model) {
  UsbBusOptions bus = host_->options_.bus;
  bus.deviceAddress = static_cast<std::uint16_t>(host_->Adapter(AdapterCount() - 1).bus_.Options().deviceAddress + 1);
  return AddAdapter(model, bus);
}

Machine& Machine::AddAdapter(UsbDeviceModel& model, UsbBusOptions bus) {
  Machine& host = *host_;
  auto adapter = std::unique_ptr<Machine>(new Machine(model, host, bus));
  std::lock_guard lock(host.adaptersMutex_);
  host.adapters_.push_back(std::move(adapter));
  return *host.adapters_.back();
}

plat::DeviceObject* Machine::TopOfStackOf(plat::DeviceObject* physicalDevice) {
  if (physicalDevice == bus_.PhysicalDevice()) return TopOfStack();
  std::lock_guard lock(adaptersMutex_);
  for (const std::unique_ptr<Machine>& adapter : adapters_) {
    if (adapter->PhysicalDevice() == physicalDevice) return adapter->TopOfStack();
  }
  return physicalDevice;
}

RequestResult Machine::SetSystemPowerOfAll(plat::SystemPowerState state) {
  RequestResult outcome{};
  bool failed = false;
  for (std::size_t index = 0; index < AdapterCount(); ++index) {
    const RequestResult result = Adapter(index).Power().SetSystemPower(state);
    if (!failed) outcome = result;
    failed = failed || !result.completed || !plat::NtSuccess(result.status);
  }
  return outcome;
}

plat::NtStatus Machine::LoadDriver() {
  if (host_ != this) return host_->LoadDriver();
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
  plat::DriverObject* driver = FunctionDriver();
  if (driver == nullptr || fdo_ != nullptr) return plat::kStatusInvalidDeviceState;
  plat::AddDeviceRoutine addDevice = plat::host::AddDeviceOf(driver);
  if (addDevice == nullptr) return plat::kStatusNotImplemented;
  // The new device object is the one that was not there before.
  std::lock_guard serial(host_->addDeviceMutex_);
  const std::vector<plat::DeviceObject*> before = plat::host::DevicesOf(driver);
  const plat::NtStatus status = addDevice(driver, bus_.PhysicalDevice());
  if (!plat::NtSuccess(status)) return status;
  for (plat::DeviceObject* device : plat::host::DevicesOf(driver)) {
    if (std::find(before.begin(), before.end(), device) == before.end()) fdo_ = device;
  }
  return status;
}

plat::NtStatus Machine::Boot() {
  plat::NtStatus status =
      host_ != this && FunctionDriver() != nullptr ? plat::kStatusSuccess : LoadDriver();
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
  if (result.completed && FunctionDriver() != nullptr) {
    const auto devices = plat::host::DevicesOf(FunctionDriver());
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
  if (host_ != this) return host_->UnloadDriver();
  if (driver_ == nullptr) return;
  if (plat::UnloadRoutine unload = plat::host::UnloadOf(driver_)) unload(driver_);
  plat::host::DeleteDriverObject(driver_);
  driver_ = nullptr;
  plat::host::CheckNoPoolInUse("after unload");
}

void Machine::SetSetting(const std::u16string& name, std::uint32_t type, const std::vector<std::uint8_t>& data) {
  plat::host::SetRegistryValue(host_->servicePath_, name, type, data);
}

void Machine::SetDwordSetting(const std::u16string& name, std::uint32_t value) {
  std::vector<std::uint8_t> data;
  PutLe32(data, value);
  SetSetting(name, plat::kRegDword, data);
}

}  // namespace sim
