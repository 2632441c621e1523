// A bus with a scripted device on it, the host reset around each test, and
// verifier faults turned into test failures.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "platform/host/host.h"
#include "sim/scripted_device.h"
#include "sim/usb_bus.h"
#include "urb_client.h"

namespace simtest {

class BusFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::host::ResetHost();
    plat::host::SetVerifierHandler([](const std::string& message) { ADD_FAILURE() << "verifier: " << message; });
  }
  void TearDown() override {
    bus_.reset();
    for (const auto& usage : plat::host::PoolInUse()) {
      ADD_FAILURE() << "left behind: " << plat::host::TagText(usage.tag) << " x" << usage.blocks;
    }
    plat::host::SetVerifierHandler({});
  }
  sim::UsbBus& Bus(sim::UsbBusOptions options = {}) {
    if (!bus_) bus_ = std::make_unique<sim::UsbBus>(Dev(), options);
    return *bus_;
  }
  sim::ScriptedDevice& Dev() { return *device_; }
  // A fresh device; the next Bus() call builds a fresh bus for it.
  void Rebuild() {
    bus_.reset();
    device_ = std::make_unique<sim::ScriptedDevice>();
  }
  plat::DeviceObject* Pdo() { return Bus().PhysicalDevice(); }

  std::unique_ptr<sim::ScriptedDevice> device_ = std::make_unique<sim::ScriptedDevice>();
  std::unique_ptr<sim::UsbBus> bus_;
};

}  // namespace simtest
