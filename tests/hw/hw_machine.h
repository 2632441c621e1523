// A started adapter on the simulated machine, with the emulator behind the
// bus, for tests that look at the packets the hardware routines send.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/device_extension.h"
#include "emulator/adapter.h"
#include "sim/emulator_device.h"
#include "sim/machine.h"
#include "tests/hw/hex.h"
#include "tests/support/machine_harness.h"

namespace usbdisp::testing {

// Busy waits of 10 ms take 1 ms; the 10 s transfer time-out stays at 1 s of
// real time, well above what a frame-sized transfer needs even under a
// sanitizer (a faster clock would let a slow transfer mark the device gone).
constexpr double kClockScale = 10;

class HwMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    adapter_ = std::make_unique<emu::Adapter>();
    device_ = std::make_unique<sim::EmulatorDevice>(*adapter_);
    HarnessOptions options = DriverOnly(kClockScale);
    options.forgetStartTraffic = true;
    harness_ = std::make_unique<MachineHarness>(*device_, options);
    machine_ = &harness_->Machine();
  }

  void TearDown() override {
    harness_.reset();
    machine_ = nullptr;
  }

  // Loads, adds and starts the driver, then forgets the start's transfers.
  void Boot() {
    ASSERT_EQ(harness_->Boot(), plat::kStatusSuccess);
    ASSERT_NE(machine_->FunctionDevice(), nullptr);
    ASSERT_TRUE(IsWorking(Extension()));
  }

  DeviceExtension* Extension() const { return harness_->Extension(); }
  plat::DeviceObject* Device() const { return machine_->FunctionDevice(); }

  std::vector<sim::TransferRecord> OutTransfers(std::uint8_t endpoint) const { return harness_->OutRecords(endpoint); }

  // Every command packet since the last ClearTransfers, as hex strings.
  std::vector<std::string> CommandPackets() const {
    std::vector<std::string> packets;
    for (const sim::TransferRecord& record : OutTransfers(kCommandEndpoint)) packets.push_back(Hex(record.data));
    return packets;
  }

  // Bytes sent on the data pipe: the rectangle headers are the transfers of
  // exactly the header's size that start with the rectangle opcode.
  struct DataTraffic {
    std::vector<std::string> headers;
    std::uint64_t payloadBytes = 0;
    bool payloadAllZero = true;
  };
  DataTraffic DataPipeTraffic() const {
    constexpr std::size_t kHeaderSize = 21;
    constexpr std::uint8_t kRectangleOpcode = 0x11;
    DataTraffic traffic;
    for (const sim::TransferRecord& record : OutTransfers(kDataEndpoint)) {
      if (record.requested == kHeaderSize && !record.data.empty() && record.data[0] == kRectangleOpcode) {
        traffic.headers.push_back(Hex(record.data));
        continue;
      }
      traffic.payloadBytes += record.actual;
      for (std::uint8_t byte : record.data) traffic.payloadAllZero &= byte == 0;
    }
    return traffic;
  }

  std::unique_ptr<emu::Adapter> adapter_;
  std::unique_ptr<sim::EmulatorDevice> device_;
  std::unique_ptr<MachineHarness> harness_;
  sim::Machine* machine_ = nullptr;  // the harness's machine
};

}  // namespace usbdisp::testing
