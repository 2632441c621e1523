// The driver loaded, added and started on the emulated adapter; removed and
// unloaded (with the leak check) after each test.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "device/device_extension.h"
#include "driver/driver_entry.h"
#include "emulator/adapter.h"
#include "platform/host/host.h"
#include "sim/emulator_device.h"
#include "sim/machine.h"

namespace usbdisp::testing {

// The 10-second transfer limit takes 100 ms of real time: fast, and still far
// above what a sanitizer build needs for the largest transfer.
constexpr double kE2eClockScale = 100.0;

class StartedAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::host::ResetHost();
    sim::MachineOptions options;
    options.driverEntry = DriverEntry;
    options.clockScale = ClockScale();
    ConfigureMachine(options);
    machine_ = std::make_unique<sim::Machine>(Model(), options);
    ASSERT_EQ(machine_->Boot(), plat::kStatusSuccess);
    extension_ = ExtensionOf(machine_->FunctionDevice());
  }

  void TearDown() override {
    EXPECT_TRUE(machine_->Remove().completed);
    machine_->UnloadDriver();
  }

  // A fixture may put its own model of the adapter on the bus, or run the
  // clock at another speed.
  virtual sim::UsbDeviceModel& Model() { return device_; }
  virtual double ClockScale() const { return kE2eClockScale; }
  virtual void ConfigureMachine(sim::MachineOptions&) {}

  emu::Adapter adapter_;
  sim::EmulatorDevice device_{adapter_};
  std::unique_ptr<sim::Machine> machine_;
  DeviceExtension* extension_ = nullptr;
};

}  // namespace usbdisp::testing
