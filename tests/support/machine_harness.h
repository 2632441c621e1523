// The driver on the simulated machine with a device on its bus (the adapter
// emulator, or a scripted double), started, and a tool's handle opened as an
// administrator. Every machine test boots and tears down through here, so the
// scaled clock and the verifier's checks at removal and unload are the same
// everywhere.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "device/device_extension.h"
#include "emulator/adapter.h"
#include "sim/emulator_device.h"
#include "sim/machine.h"
#include "tests/support/endpoints.h"

namespace usbdisp::testing {

// Platform time runs this much faster: 10 s time-outs take 100 ms, which a
// loaded sanitizer build still never reaches by accident.
constexpr double kMachineClockScale = 100.0;

struct ToolOutcome {
  plat::NtStatus status;
  std::uintptr_t information;
  std::vector<std::uint8_t> output;  // the caller's output buffer afterwards
};

// How a fixture wants its machine; the defaults give the started machine
// with an administrator's handle and the start's transfers forgotten.
struct HarnessOptions {
  double clockScale = kMachineClockScale;
  bool boot = true;              // false: the test calls Boot when it is ready
  bool openToolHandle = true;    // an administrator's handle after the boot
  bool forgetStartTraffic = true;  // clear the bus record after the boot
  std::function<void(sim::MachineOptions&)> configure;  // bus options and the like
};

// The driver alone, for fixtures that look at the start itself or drive the
// record directly: booted when the fixture calls Boot, no tool handle, and
// the start's transfers kept.
inline HarnessOptions DriverOnly(double clockScale = kMachineClockScale) {
  HarnessOptions options;
  options.clockScale = clockScale;
  options.boot = false;
  options.openToolHandle = false;
  options.forgetStartTraffic = false;
  return options;
}

// Starts the machine around a given device model.
class MachineHarness {
 public:
  // clockScale: how much faster platform time runs than real time.
  explicit MachineHarness(sim::UsbDeviceModel& model, double clockScale = kMachineClockScale);
  MachineHarness(sim::UsbDeviceModel& model, const HarnessOptions& options);
  ~MachineHarness();

  sim::Machine& Machine() { return *machine_; }
  // Loads, adds and starts the driver, then opens the handle and forgets the
  // start's transfers as the options ask; the first failure is returned.
  plat::NtStatus Boot();
  // Closes the handle, removes the device and unloads the driver now (the
  // destructor does it otherwise); the machine itself stays.
  void Shutdown();
  // The started device's record (null before the boot or after removal).
  DeviceExtension* Extension();
  // The administrator's handle (null until the boot opened it).
  plat::FileObject* ToolHandle() const { return file_; }

  // A user-mode tool's request on the administrator's handle.
  ToolOutcome Control(std::uint32_t code, const std::vector<std::uint8_t>& input, std::uint32_t outputLength);
  // The same with the output buffer's contents given (direct I/O sends them).
  ToolOutcome ControlWithOutput(std::uint32_t code, const std::vector<std::uint8_t>& input,
                                std::vector<std::uint8_t> output);
  // Bulk OUT transfers on one endpoint since the last ClearTransfers.
  std::vector<sim::TransferRecord> OutRecords(std::uint8_t endpoint) const;
  std::vector<std::vector<std::uint8_t>> OutTransfers(std::uint8_t endpoint) const;
  std::size_t InTransfers() const;
  void ClearTransfers() { machine_->Bus().ClearTransfers(); }

 private:
  HarnessOptions options_;
  std::unique_ptr<sim::Machine> machine_;
  plat::FileObject* file_ = nullptr;
  bool shutDown_ = false;
};

}  // namespace usbdisp::testing
