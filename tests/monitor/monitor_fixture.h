// Fixtures: the driver's device on a simulated bus with a scripted adapter
// or the emulator below it, on a fast platform clock.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/host/host.h"
#include "platform/sync.h"
#include "sim/transfer_record.h"
#include "tests/monitor/bus_device.h"
#include "tests/monitor/scripted_adapter.h"

namespace usbdisp::test {

// Platform time runs this much faster than real time: the 6 ms bus pauses
// shrink, while the 10 s transfer limit stays far above a slow test run.
constexpr double kFastClock = 20.0;

// Real-time bound for any wait in a test.
inline std::chrono::steady_clock::time_point Deadline(std::chrono::seconds seconds = std::chrono::seconds(20)) {
  return std::chrono::steady_clock::now() + seconds;
}

// Sleeps until platform time reaches `target` (100 ns units); false when the
// real-time deadline passes first.
inline bool WaitForPlatformTime(std::int64_t target) {
  const auto deadline = Deadline();
  while (plat::host::Now100ns() < target) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Bulk transfers on the adapter's endpoints, as (endpoint, bytes).
struct Packet {
  std::uint8_t endpoint;
  std::vector<std::uint8_t> bytes;
  bool operator==(const Packet&) const = default;
};

inline std::vector<Packet> BulkPackets(sim::UsbBus& bus) {
  std::vector<Packet> packets;
  for (const sim::TransferRecord& record : bus.Transfers()) {
    if (record.type != sim::TransferType::Bulk) continue;
    packets.push_back({record.endpoint, record.data});
  }
  return packets;
}

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::host::ResetHost();
    plat::host::SetClockScale(kFastClock);
  }
  void TearDown() override {
    plat::host::CheckNoPoolInUse("after the test");
    plat::host::ResetHost();
  }
};

class ScriptedFixture : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    device_ = std::make_unique<BusDevice>(adapter_.Model());
    ASSERT_TRUE(device_->Ready());
    device_->Bus().ClearTransfers();
  }
  void TearDown() override {
    device_.reset();
    HostFixture::TearDown();
  }
  DeviceExtension* Ext() const { return device_->Extension(); }
  sim::UsbBus& Bus() { return device_->Bus(); }

  // Runs `body` with the DeviceMutex held, as the callers of the
  // lock-holding routines do.
  template <typename Body>
  auto Locked(Body body) {
    EXPECT_EQ(plat::WaitForMutex(&Ext()->DeviceMutex, plat::kWaitForever), plat::kStatusSuccess);
    auto result = body();
    plat::ReleaseMutex(&Ext()->DeviceMutex);
    return result;
  }

  ScriptedAdapter adapter_;
  std::unique_ptr<BusDevice> device_;
};

// Holds a device's DeviceMutex from another thread until released.
class MutexHolder {
 public:
  explicit MutexHolder(plat::KernelMutex* mutex);
  ~MutexHolder();
  bool Holding() const { return holding_; }

 private:
  plat::KernelMutex* mutex_;
  plat::KernelEvent acquired_{};
  plat::KernelEvent release_{};
  bool holding_ = false;
  std::thread thread_;
};

inline MutexHolder::MutexHolder(plat::KernelMutex* mutex) : mutex_(mutex) {
  plat::InitializeEvent(&acquired_, plat::EventType::Notification, false);
  plat::InitializeEvent(&release_, plat::EventType::Notification, false);
  thread_ = std::thread([this] {
    plat::WaitForMutex(mutex_, plat::kWaitForever);
    plat::SetEvent(&acquired_);
    // Bounded so a failed test cannot leave the thread behind for ever.
    plat::WaitForEvent(&release_, 600 * plat::kHundredNsPerSecond);
    plat::ReleaseMutex(mutex_);
  });
  holding_ = plat::WaitForEvent(&acquired_, 60 * plat::kHundredNsPerSecond) == plat::kStatusSuccess;
}

inline MutexHolder::~MutexHolder() {
  plat::SetEvent(&release_);
  thread_.join();
}

}  // namespace usbdisp::test
