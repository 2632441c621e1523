// The update worker across a system sleep: while the adapter is out of D0 it
// sends nothing (the bus would hold the transfer until the driver's time
// limit latched the adapter as gone), and after the wake it carries on.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "client/worker_requests.h"
#include "hw/mode_set.h"
#include "platform/host/host.h"
#include "sim/power_manager.h"
#include "tests/update/worker_machine.h"
#include "update/update_queue.h"

namespace usbdisp {
namespace {

constexpr std::uint32_t kMode1024x768x32 = 22;
// Longer than the 10 s transfer limit.
constexpr std::int64_t kSleep100ns = 15 * plat::kHundredNsPerSecond;

struct SleepCase {
  const char* name;
  // The power-down and the power-up, as the power manager sends them.
  sim::RequestResult (*sleep)(sim::PowerManager&);
  sim::RequestResult (*wake)(sim::PowerManager&);
  // Updates started again by a client while the adapter is powered off
  // (the power-down to D3 stops the worker; D2 leaves it running).
  bool restartWhileAsleep;
};

const SleepCase kSleepCases[] = {
    {"SuspendedInD2WithTheWorkerRunning",
     [](sim::PowerManager& power) { return power.SetDevicePower(plat::kPowerDeviceD2); },
     [](sim::PowerManager& power) { return power.SetDevicePower(plat::kPowerDeviceD0); }, false},
    {"SystemSleepPowersOffInD3AndUpdatesRestart",
     [](sim::PowerManager& power) { return power.SetSystemPower(plat::kPowerSystemSleeping3); },
     [](sim::PowerManager& power) { return power.SetSystemPower(plat::kPowerSystemWorking); }, true},
};

class WorkerAcrossSleep : public testing::WorkerMachine {
 protected:
  void Post(const UpdateRectangle& r) { PostUpdateRectangle(Device(), &r); }

  static void WaitPlatformTime(std::int64_t span100ns) {
    const std::int64_t end = plat::host::Now100ns() + span100ns;
    while (plat::host::Now100ns() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  std::vector<std::uint8_t> desktop_;
};

TEST_F(WorkerAcrossSleep, SendsNothingWhileAsleepAndCarriesOnAfterTheWake) {
  for (const SleepCase& c : kSleepCases) {
    SCOPED_TRACE(c.name);
    StopUpdateWorker(Device());
    SetDisplayMode(Device(), kMode1024x768x32);
    desktop_.assign(static_cast<std::size_t>(extension_->FramePitch) * extension_->VisibleHeight, 0x5A);
    ASSERT_TRUE(StartUpdateWorker(Device(), desktop_.data()));
    Post({0, 0, 64, 64});
    ASSERT_FALSE(WaitForRectangles(1).empty());

    const std::uint64_t submittedBefore = machine_->Bus().SubmittedWhilePoweredDown();
    ASSERT_TRUE(c.sleep(machine_->Power()).completed);
    if (c.restartWhileAsleep) {
      ASSERT_TRUE(StartUpdateWorker(Device(), desktop_.data()));
    }
    // Work posted while asleep, a client switching the output on, and the
    // idle refresh that falls due: none may reach the bus before the wake.
    Post({64, 64, 128, 128});
    ASSERT_TRUE(SetDisplayPower(Device(), true));
    WaitPlatformTime(kSleep100ns);
    EXPECT_EQ(machine_->Bus().SubmittedWhilePoweredDown(), submittedBefore);
    EXPECT_FALSE(IsDeviceGone(extension_));

    ASSERT_TRUE(c.wake(machine_->Power()).completed);
    machine_->Bus().ClearTransfers();
    Post({256, 256, 320, 320});
    const auto sent = WaitForRectangles(1);
    ASSERT_FALSE(sent.empty());
    EXPECT_GT(sent.back().byteCount, 0u);
    EXPECT_FALSE(IsDeviceGone(extension_));
    EXPECT_EQ(machine_->Bus().SubmittedWhilePoweredDown(), submittedBefore);
  }
}

}  // namespace
}  // namespace usbdisp
