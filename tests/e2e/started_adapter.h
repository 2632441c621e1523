// The driver loaded, added and started on the emulated adapter; removed and
// unloaded (with the leak check) after each test.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "device/device_extension.h"
#include "emulator/adapter.h"
#include "sim/emulator_device.h"
#include "sim/machine.h"
#include "tests/support/machine_harness.h"

namespace usbdisp::testing {

class StartedAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    HarnessOptions options = DriverOnly(ClockScale());
    options.configure = [this](sim::MachineOptions& machineOptions) { ConfigureMachine(machineOptions); };
    harness_ = std::make_unique<MachineHarness>(Model(), options);
    machine_ = &harness_->Machine();
    ASSERT_EQ(harness_->Boot(), plat::kStatusSuccess);
    extension_ = harness_->Extension();
  }

  void TearDown() override { harness_.reset(); }

  // A fixture may put its own model of the adapter on the bus, or run the
  // clock at another speed.
  virtual sim::UsbDeviceModel& Model() { return device_; }
  virtual double ClockScale() const { return kMachineClockScale; }
  virtual void ConfigureMachine(sim::MachineOptions&) {}

  emu::Adapter adapter_;
  sim::EmulatorDevice device_{adapter_};
  std::unique_ptr<MachineHarness> harness_;
  sim::Machine* machine_ = nullptr;  // the harness's machine
  DeviceExtension* extension_ = nullptr;
};

}  // namespace usbdisp::testing
