/*
 * Builds a simulated machine around a device model, boots the driver on it and takes it down again
 * in a fixed order. The constructor resets the host, creates the machine and boots it if asked;
 * requests then go through the one handle that Boot opened, and the bus's transfer record shows
 * what the driver sent. Shutdown closes the handle, removes the device and unloads the driver, and
 * the destructor relies on it before it drops the machine.
 */
#include "tests/support/machine_harness.h"

#include <algorithm>

#include "driver/driver_entry.h"
#include "platform/host/host.h"

namespace usbdisp::testing {

namespace {
HarnessOptions WithClockScale(double clockScale) {
  HarnessOptions options;
  options.clockScale = clockScale;
  return options;
}
}  // namespace

MachineHarness::MachineHarness(sim::UsbDeviceModel& model, double clockScale)
    : MachineHarness(model, WithClockScale(clockScale)) {}

// The host is reset before the machine exists. The configure hook runs after the driver entry and
// clock scale are set, so it can override both.
MachineHarness::MachineHarness(sim::UsbDeviceModel& model, const HarnessOptions& options) : options_(options) {
  plat::host::ResetHost();
  sim::MachineOptions machineOptions;
  machineOptions.driverEntry = DriverEntry;
  machineOptions.clockScale = options_.clockScale;
  if (options_.configure) options_.configure(machineOptions);
  machine_ = std::make_unique<sim::Machine>(model, machineOptions);
  if (options_.boot) {
    // A failed boot is recorded as a test failure, but construction goes on and the test body
    // still runs.
    EXPECT_EQ(Boot(), plat::kStatusSuccess);
  }
}

// The next test starts from a clean host whatever this one left behind.
MachineHarness::~MachineHarness() {
  Shutdown();
  machine_.reset();
  plat::host::ResetHost();
}

plat::NtStatus MachineHarness::Boot() {
  plat::NtStatus status = machine_->Boot();
  if (plat::NtSuccess(status) && options_.openToolHandle) {
    status = machine_->Io().Open(u"", plat::host::Caller::Administrator, &file_);
  }
  // Cleared last, after a failed start too, so transfers caused by opening the handle are
  // forgotten with the start's.
  if (options_.forgetStartTraffic) machine_->Bus().ClearTransfers();
  return status;
}

// Removal and unload check through the verifier that the device object and
// every pool allocation are gone; a test that already removed the device or
// unloaded the driver is not asked twice.
void MachineHarness::Shutdown() {
  if (shutDown_) return;
  // Set before the work, so the destructor's call after an explicit Shutdown returns at once.
  shutDown_ = true;
  if (file_ != nullptr) machine_->Io().Close(file_);
  file_ = nullptr;
  if (machine_->FunctionDevice() != nullptr) {
    EXPECT_TRUE(machine_->Remove().completed);
  }
  if (machine_->FunctionDriver() != nullptr) machine_->UnloadDriver();
}

DeviceExtension* MachineHarness::Extension() {
  plat::DeviceObject* device = machine_->FunctionDevice();
  return device != nullptr ? ExtensionOf(device) : nullptr;
}

ToolOutcome MachineHarness::Control(std::uint32_t code, const std::vector<std::uint8_t>& input,
                                    std::uint32_t outputLength) {
  // The 0xCC fill tells bytes left untouched from zeros that were written.
  return ControlWithOutput(code, input, std::vector<std::uint8_t>(outputLength, 0xCC));
}

ToolOutcome MachineHarness::ControlWithOutput(std::uint32_t code, const std::vector<std::uint8_t>& input,
                                              std::vector<std::uint8_t> output) {
  const sim::RequestResult result = machine_->Io().DeviceIoControl(file_, code, input, output);
  // A request still pending fails the test here, yet its outcome is returned.
  EXPECT_TRUE(result.completed);
  return {result.status, result.information, output};
}

std::vector<sim::TransferRecord> MachineHarness::OutRecords(std::uint8_t endpoint) const {
  std::vector<sim::TransferRecord> picked;
  for (const sim::TransferRecord& record : machine_->Bus().Transfers()) {
    if (record.type == sim::TransferType::Bulk && record.direction == sim::TransferDirection::Out &&
        record.endpoint == endpoint) {
      picked.push_back(record);
    }
  }
  return picked;
}

std::vector<std::vector<std::uint8_t>> MachineHarness::OutTransfers(std::uint8_t endpoint) const {
  std::vector<std::vector<std::uint8_t>> transfers;
  for (const sim::TransferRecord& record : OutRecords(endpoint)) transfers.push_back(record.data);
  return transfers;
}

std::size_t MachineHarness::InTransfers() const {
  // Kept in a local, so begin and end belong to the same list.
  const auto transfers = machine_->Bus().Transfers();
  return static_cast<std::size_t>(std::count_if(transfers.begin(), transfers.end(), [](const auto& record) {
    return record.type == sim::TransferType::Bulk && record.direction == sim::TransferDirection::In;
  }));
}

}  // namespace usbdisp::testing
