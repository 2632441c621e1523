/*
 * Boots the simulated machine with the driver's own entry point, opens a handle as administrator
 * and sends the tests' control requests through it. What the driver put on the bus is read back
 * from the machine's transfer record, filtered by type and direction. Shutdown undoes the start in
 * reverse, either when a test asks for it or from the destructor.
 */
#include "tests/control/adapter_machine.h"

#include <algorithm>

#include "driver/driver_entry.h"

namespace usbdisp::testing {

MachineHarness::MachineHarness(sim::UsbDeviceModel& model, double clockScale) {
  // The host is reset before the machine is built, so that nothing left by an earlier test reaches
  // this one.
  plat::host::ResetHost();
  sim::MachineOptions options;
  options.driverEntry = DriverEntry;
  options.clockScale = clockScale;
  machine_ = std::make_unique<sim::Machine>(model, options);
  EXPECT_EQ(machine_->Boot(), plat::kStatusSuccess);
  EXPECT_EQ(machine_->Io().Open(u"", plat::host::Caller::Administrator, &file_), plat::kStatusSuccess);
  // Drops the transfers made while starting, so tests count only the traffic of their own
  // requests.
  machine_->Bus().ClearTransfers();
}

MachineHarness::~MachineHarness() { Shutdown(); }

void MachineHarness::Shutdown() {
  if (shutDown_) return;
  // Set before the work starts, so the destructor does nothing after an explicit call. The handle
  // is closed while its device still exists, and the driver is unloaded last.
  shutDown_ = true;
  if (file_ != nullptr) machine_->Io().Close(file_);
  machine_->Remove();
  machine_->UnloadDriver();
}

DeviceExtension* MachineHarness::Extension() { return ExtensionOf(machine_->FunctionDevice()); }

ToolOutcome MachineHarness::Control(std::uint32_t code, const std::vector<std::uint8_t>& input,
                                    std::uint32_t outputLength) {
  // The 0xCC fill lets a test tell output bytes the driver wrote from those it left alone.
  return ControlWithOutput(code, input, std::vector<std::uint8_t>(outputLength, 0xCC));
}

ToolOutcome MachineHarness::ControlWithOutput(std::uint32_t code, const std::vector<std::uint8_t>& input,
                                              std::vector<std::uint8_t> output) {
  const sim::RequestResult result = machine_->Io().DeviceIoControl(file_, code, input, output);
  EXPECT_TRUE(result.completed);
  return {result.status, result.information, output};
}

std::vector<std::vector<std::uint8_t>> MachineHarness::OutTransfers(std::uint8_t endpoint) const {
  std::vector<std::vector<std::uint8_t>> transfers;
  for (const sim::TransferRecord& record : machine_->Bus().Transfers()) {
    if (record.type == sim::TransferType::Bulk && record.direction == sim::TransferDirection::Out &&
        record.endpoint == endpoint) {
      transfers.push_back(record.data);
    }
  }
  return transfers;
}

std::size_t MachineHarness::InTransfers() const {
  const auto transfers = machine_->Bus().Transfers();
  return static_cast<std::size_t>(std::count_if(transfers.begin(), transfers.end(), [](const auto& record) {
    // Unlike OutTransfers, this counts bulk IN transfers on every endpoint.
    return record.type == sim::TransferType::Bulk && record.direction == sim::TransferDirection::In;
  }));
}

}  // namespace usbdisp::testing
