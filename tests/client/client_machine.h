// The driver started on the emulated adapter with an administrator's tool
// handle, plus display clients on demand.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>

#include "emulator/adapter.h"
#include "public/display_modes.h"
#include "sim/display_client.h"
#include "sim/emulator_device.h"
#include "tests/support/machine_harness.h"

namespace usbdisp::testing {

// The mode number of a 60 Hz mode of this size and depth (0 if none).
std::uint32_t ModeNumberOf(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel);

class ClientMachine : public ::testing::Test {
 protected:
  explicit ClientMachine(double clockScale = kMachineClockScale) : clockScale_(clockScale) {}
  void SetUp() override;
  void TearDown() override;

  MachineHarness& Harness() { return *harness_; }
  sim::Machine& Machine() { return harness_->Machine(); }
  DeviceExtension* Extension() { return harness_->Extension(); }
  plat::DeviceObject* Device() { return Machine().FunctionDevice(); }

  // A client of the role, connected (and registered when asked).
  sim::KernelDisplayClient& Client(sim::ClientRole role, bool registered = true);
  // The tool's requests with one 32-bit value in or out.
  ToolOutcome SetValue(std::uint32_t code, std::uint32_t value);
  std::uint32_t GetValue(std::uint32_t code);
  // A kernel-mode requester's request.
  sim::RequestResult KernelRequest(std::uint32_t code, std::span<const std::uint8_t> input,
                                   std::span<std::uint8_t> output);
  // Platform time now, in 100 ns units.
  std::int64_t PlatformNow100ns() const;

  emu::Adapter adapter_;
  sim::EmulatorDevice device_{adapter_};

 private:
  double clockScale_;
  std::unique_ptr<MachineHarness> harness_;
  std::unique_ptr<sim::KernelDisplayClient> primary_;
  std::unique_ptr<sim::KernelDisplayClient> secondary_;
};

}  // namespace usbdisp::testing
