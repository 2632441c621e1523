// The client whose worker a tool's request stops: a mode set tells it (as
// a power-up does, so it sets its mode and starts updates again), and a
// detach whose report fails leaves its worker running. Either way its
// drawing reaches the screen afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "device/shared_field.h"
#include "platform/host/host.h"
#include "public/ioctl_codes.h"
#include "tests/client/client_machine.h"
#include "tests/support/frame_compare.h"

namespace usbdisp::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kWidth = 1024;
constexpr std::uint32_t kHeight = 768;

// The client draws before it starts updates: drawing while the worker
// reads the same bytes is the clients' business, not a driver race for
// ThreadSanitizer to report.
class WorkerOwner : public ClientMachine {
 protected:
  sim::KernelDisplayClient& UpdatingClient() {
    sim::KernelDisplayClient& client = Client(sim::ClientRole::Primary);
    EXPECT_TRUE(client.SetMode(ModeNumberOf(kWidth, kHeight, 32)));
    client.Fill({0, 0, kWidth, kHeight}, {0x30, 0x60, 0x90});
    client.Fill({100, 50, 400, 300}, {0xF0, 0x10, 0x80});
    EXPECT_TRUE(client.StartUpdates());
    return client;
  }

  // The worker serves this client's buffer and its posts reach the screen.
  std::string PostAndWait(sim::KernelDisplayClient& client) {
    EXPECT_EQ(LoadShared(Extension()->WorkerRunning), 1u);
    EXPECT_EQ(LoadShared(Extension()->ClientFrameBuffer), client.FrameBuffer().data());
    client.Post({0, 0, kWidth, kHeight});
    return WaitForVisibleFrame(adapter_, kWidth, kHeight, client.FrameBuffer().data(), 3s);
  }
};

// The client answers the power-up code by setting its mode (which clears
// its desktop) and starting updates again on its new buffer.
TEST_F(WorkerOwner, AToolsModeSetTellsTheWorkersOwner) {
  sim::KernelDisplayClient& client = UpdatingClient();
  EXPECT_EQ(SetValue(kIoctlSetMode, ModeNumberOf(kWidth, kHeight, 32)).status, plat::kStatusSuccess);
  client.WaitForReactions();
  const std::vector<std::uint32_t> events = client.Events();
  EXPECT_NE(std::find(events.begin(), events.end(), kNotifyPoweredUp), events.end());
  EXPECT_EQ(PostAndWait(client), "");
}

// The clients never heard of a detach whose report failed: the worker goes
// on over the same buffer for the same owner.
TEST_F(WorkerOwner, AFailedDetachReportLeavesTheWorkerRunning) {
  sim::KernelDisplayClient& client = UpdatingClient();
  plat::host::SetTargetDeviceChangeFailure(true);
  const ToolOutcome detach = Harness().Control(kIoctlSetAttached, std::vector<std::uint8_t>(kAttachRequestSize, 0), 0);
  plat::host::SetTargetDeviceChangeFailure(false);
  EXPECT_EQ(detach.status, plat::kStatusUnsuccessful);
  EXPECT_EQ(PostAndWait(client), "");
}

}  // namespace
}  // namespace usbdisp::testing
