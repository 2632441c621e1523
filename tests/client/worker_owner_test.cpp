// The client whose worker a tool's request stops: a mode set tells it (as
// a power-up does, so it sets its mode and starts updates again), and a
// detach whose report fails leaves its worker running. Either way its
// drawing reaches the screen afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/host/host.h"
#include "public/ioctl_codes.h"
#include "tests/client/client_machine.h"
#include "tests/support/frame_compare.h"

namespace usbdisp::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kWidth = 1024;
constexpr std::uint32_t kHeight = 768;

class WorkerOwner : public ClientMachine {
 protected:
  sim::KernelDisplayClient& UpdatingClient() {
    sim::KernelDisplayClient& client = Client(sim::ClientRole::Primary);
    EXPECT_TRUE(client.SetMode(ModeNumberOf(kWidth, kHeight, 32)));
    EXPECT_TRUE(client.StartUpdates());
    return client;
  }

  // The client draws a desktop and posts it; empty once the screen shows it.
  std::string DrawAndWait(sim::KernelDisplayClient& client) {
    client.FillAndPost({0, 0, kWidth, kHeight}, {0x30, 0x60, 0x90});
    client.FillAndPost({100, 50, 400, 300}, {0xF0, 0x10, 0x80});
    return WaitForVisibleFrame(adapter_, kWidth, kHeight, client.FrameBuffer().data(), 3s);
  }
};

TEST_F(WorkerOwner, AToolsModeSetTellsTheWorkersOwner) {
  sim::KernelDisplayClient& client = UpdatingClient();
  EXPECT_EQ(SetValue(kIoctlSetMode, ModeNumberOf(kWidth, kHeight, 32)).status, plat::kStatusSuccess);
  client.WaitForReactions();
  const std::vector<std::uint32_t> events = client.Events();
  EXPECT_NE(std::find(events.begin(), events.end(), kNotifyPoweredUp), events.end());
  EXPECT_EQ(DrawAndWait(client), "");
}

// The clients never heard of a detach whose report failed: the worker goes
// on over the same buffer for the same owner.
TEST_F(WorkerOwner, AFailedDetachReportLeavesTheWorkerRunning) {
  sim::KernelDisplayClient& client = UpdatingClient();
  plat::host::SetTargetDeviceChangeFailure(true);
  const ToolOutcome detach = Harness().Control(kIoctlSetAttached, std::vector<std::uint8_t>(kAttachRequestSize, 0), 0);
  plat::host::SetTargetDeviceChangeFailure(false);
  EXPECT_EQ(detach.status, plat::kStatusUnsuccessful);
  EXPECT_EQ(Extension()->WorkerRunning, 1u);
  EXPECT_EQ(Extension()->ClientFrameBuffer, client.FrameBuffer().data());
  EXPECT_EQ(DrawAndWait(client), "");
}

}  // namespace
}  // namespace usbdisp::testing
