// The driver loaded above a scripted USB device on the simulated bus, added
// but not started: tests configure and mark it working themselves, so the
// USB configuration and transfers are exercised without the start sequence.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "device/device_extension.h"
#include "driver/driver_entry.h"
#include "driver/usb_config.h"
#include "platform/host/host.h"
#include "sim/machine.h"
#include "sim/scripted_device.h"

namespace usbdisp::testing {

// Platform time runs this much faster than real time: the 10-second
// transfer limit takes 100 ms, well above what a sanitizer build needs.
constexpr double kClockScale = 100.0;

class DriverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::host::ResetHost();
    sim::MachineOptions options;
    options.driverEntry = DriverEntry;
    options.clockScale = kClockScale;
    ConfigureMachine(options);
    machine_ = std::make_unique<sim::Machine>(device_, options);
    ASSERT_EQ(machine_->LoadDriver(), plat::kStatusSuccess);
  }

  void TearDown() override {
    if (extension_ != nullptr) {
      const sim::RequestResult removed = machine_->Remove();
      EXPECT_TRUE(removed.completed);
    }
    machine_->UnloadDriver();
    machine_.reset();
  }

  // Lets a test change the machine before it is built.
  virtual void ConfigureMachine(sim::MachineOptions&) {}

  void AddDevice() {
    ASSERT_EQ(machine_->AddDevice(), plat::kStatusSuccess);
    extension_ = ExtensionOf(machine_->FunctionDevice());
  }

  // Configures USB as a start does and marks the device working.
  void ConfigureAndWork() {
    AddDevice();
    ASSERT_EQ(ConfigureUsb(machine_->FunctionDevice()), plat::kStatusSuccess);
    extension_->DeviceState = Working;
  }

  sim::ScriptedDevice device_;
  std::unique_ptr<sim::Machine> machine_;
  DeviceExtension* extension_ = nullptr;
};

}  // namespace usbdisp::testing
