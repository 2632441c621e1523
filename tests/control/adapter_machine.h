// The driver on the simulated machine with a device on its bus (the adapter
// emulator, or a scripted double), started, and a tool's handle opened as an
// administrator.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "device/device_extension.h"
#include "emulator/adapter.h"
#include "sim/emulator_device.h"
#include "sim/machine.h"

namespace usbdisp::testing {

constexpr std::uint8_t kCommandEndpoint = 0x03;
constexpr std::uint8_t kReplyEndpoint = 0x81;
constexpr std::uint8_t kDataEndpoint = 0x02;

// Platform time runs this much faster: 10 s time-outs take 100 ms, which a
// loaded sanitizer build still never reaches by accident.
constexpr double kMachineClockScale = 100.0;

struct ToolOutcome {
  plat::NtStatus status;
  std::uintptr_t information;
  std::vector<std::uint8_t> output;  // the caller's output buffer afterwards
};

// Starts the machine around a given device model.
class MachineHarness {
 public:
  // clockScale: how much faster platform time runs than real time.
  explicit MachineHarness(sim::UsbDeviceModel& model, double clockScale = kMachineClockScale);
  ~MachineHarness();

  sim::Machine& Machine() { return *machine_; }
  // Closes the handle, removes the device and unloads the driver now (the
  // destructor does it otherwise); the machine itself stays.
  void Shutdown();
  DeviceExtension* Extension();

  // A user-mode tool's request on the administrator's handle.
  ToolOutcome Control(std::uint32_t code, const std::vector<std::uint8_t>& input, std::uint32_t outputLength);
  // The same with the output buffer's contents given (direct I/O sends them).
  ToolOutcome ControlWithOutput(std::uint32_t code, const std::vector<std::uint8_t>& input,
                                std::vector<std::uint8_t> output);
  // Bulk OUT transfers on one endpoint since the last ClearTransfers.
  std::vector<std::vector<std::uint8_t>> OutTransfers(std::uint8_t endpoint) const;
  std::size_t InTransfers() const;
  void ClearTransfers() { machine_->Bus().ClearTransfers(); }

 private:
  std::unique_ptr<sim::Machine> machine_;
  plat::FileObject* file_ = nullptr;
  bool shutDown_ = false;
};

}  // namespace usbdisp::testing
