// The driver started on the emulated adapter, with helpers to run the update
// worker over a client frame buffer and to read what reached the DataPipe.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "device/device_extension.h"
#include "emulator/adapter.h"
#include "sim/emulator_device.h"
#include "sim/machine.h"
#include "tests/support/machine_harness.h"
#include "update/worker_control.h"

namespace usbdisp::testing {


// A pixel-rectangle header as the bus saw it.
struct SentRectangle {
  std::uint32_t x;
  std::uint32_t y;
  std::uint32_t width;
  std::uint32_t height;
  std::uint8_t formatCode;
  std::uint32_t byteCount;
};

class WorkerMachine : public ::testing::Test {
 protected:
  // The 0.5 s idle wait takes 50 ms: room for a pass under a sanitizer
  // before an idle refresh could come.
  static constexpr double kClockScale = 10.0;

  void SetUp() override {
    harness_ = std::make_unique<MachineHarness>(device_, DriverOnly(clockScale_));
    machine_ = &harness_->Machine();
    ASSERT_EQ(harness_->Boot(), plat::kStatusSuccess);
    extension_ = harness_->Extension();
  }

  // The worker stops before the device goes, as the display side stops it.
  void TearDown() override {
    StopUpdateWorker(machine_->FunctionDevice());
    harness_.reset();
  }

  plat::DeviceObject* Device() const { return machine_->FunctionDevice(); }

  // Every pixel-rectangle header on the DataPipe since the last clear.
  std::vector<SentRectangle> SentRectangles() const {
    std::vector<SentRectangle> sent;
    for (const sim::TransferRecord& record : machine_->Bus().Transfers()) {
      const auto& d = record.data;
      if (record.endpoint != kDataEndpoint || record.requested != 21 || d.size() < 21 || d[0] != 0x11) continue;
      const std::uint32_t address = d[1] | d[2] << 8 | d[3] << 16;
      const std::uint32_t modeWidth = extension_->ModeWidth;
      sent.push_back({address / 3 % modeWidth, address / 3 / modeWidth, static_cast<std::uint32_t>(d[5] | d[6] << 8),
                      static_cast<std::uint32_t>(d[7] | d[8] << 8), d[17],
                      static_cast<std::uint32_t>(d[18] | d[19] << 8 | d[20] << 16)});
    }
    return sent;
  }

  // Waits (with a deadline) until `count` headers went out.
  std::vector<SentRectangle> WaitForRectangles(std::size_t count,
                                               std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<SentRectangle> sent = SentRectangles();
    while (sent.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      sent = SentRectangles();
    }
    return sent;
  }
  // The same, with the deadline in platform time (100 ns units), for tests
  // whose point is how long the driver waits.
  std::vector<SentRectangle> WaitForRectanglesUntil(std::size_t count, std::int64_t platformDeadline100ns) const {
    std::vector<SentRectangle> sent = SentRectangles();
    while (sent.size() < count && plat::host::Now100ns() < platformDeadline100ns) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      sent = SentRectangles();
    }
    return sent;
  }

  double clockScale_ = kClockScale;
  emu::Adapter adapter_;
  sim::EmulatorDevice device_{adapter_};
  std::unique_ptr<MachineHarness> harness_;
  sim::Machine* machine_ = nullptr;  // the harness's machine
  DeviceExtension* extension_ = nullptr;
};

}  // namespace usbdisp::testing
