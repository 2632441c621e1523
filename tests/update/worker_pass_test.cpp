// The update worker's passes on the simulated machine: what each posted
// rectangle becomes on the DataPipe, the idle refresh, display power, the
// register hand-over, and a mode set under a running worker.
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "device/pool_tags.h"
#include "hw/mode_set.h"
#include "platform/sync.h"
#include "public/ioctl_codes.h"
#include "tests/update/worker_machine.h"
#include "update/update_queue.h"

namespace usbdisp {
namespace {

constexpr std::uint32_t kMode1024x768x32 = 22;
constexpr std::uint32_t kMode1024x768x16 = 18;
constexpr std::uint32_t kMode1920x1200x32 = 91;

class WorkerPass : public testing::WorkerMachine {
 protected:
  void StartWorker(std::uint32_t modeNumber) {
    SetDisplayMode(Device(), modeNumber);
    desktop_.assign(static_cast<std::size_t>(extension_->FramePitch) * extension_->VisibleHeight, 0x5A);
    ASSERT_TRUE(StartUpdateWorker(Device(), desktop_.data()));
    // Past the first pass, so what the bus sees comes from the posts.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    machine_->Bus().ClearTransfers();
  }

  void Post(const UpdateRectangle& r) { PostUpdateRectangle(Device(), &r); }

  void RequestDisplayPower(bool on) {
    {
      plat::SpinLockGuard guard(&extension_->WorkerRequestLock);
      extension_->DisplayPowerRequest = on;
      extension_->DisplayPowerPending = true;
    }
    plat::SetEvent(&extension_->WorkerWakeEvent);
  }

  std::vector<std::uint8_t> desktop_;
};

struct PassCase {
  const char* name;
  std::uint32_t modeNumber;
  UpdateRectangle posted;
  testing::SentRectangle sent;
};

const PassCase kPassCases[] = {
    {"WidenedRightThenALineAbove", kMode1024x768x32, {10, 5, 12, 6}, {10, 4, 28, 2, 0x00, 28 * 2 * 3}},
    {"WidenedLeftThenALineBelow", kMode1024x768x32, {700, 0, 721, 1}, {693, 0, 28, 2, 0x00, 28 * 2 * 3}},
    {"Width30GrowsToTheEdge", kMode1024x768x32, {1, 10, 31, 20}, {0, 10, 32, 10, 0x00, 32 * 10 * 3}},
    {"Width30GrowsLeft", kMode1024x768x32, {5, 10, 35, 20}, {3, 10, 32, 10, 0x00, 32 * 10 * 3}},
    {"ThirtyTwoBitsGoOutAs24", kMode1024x768x32, {100, 100, 200, 110}, {100, 100, 100, 10, 0x00, 3000}},
    {"SixteenBitsGoOutUnchanged", kMode1024x768x16, {100, 100, 200, 110}, {100, 100, 100, 10, 0x04, 2000}},
};

TEST_F(WorkerPass, EachPostedRectangleGoesOutInTheAdaptersShape) {
  for (const PassCase& c : kPassCases) {
    SCOPED_TRACE(c.name);
    StopUpdateWorker(Device());
    StartWorker(c.modeNumber);
    Post(c.posted);
    const auto sent = WaitForRectangles(1);
    ASSERT_GE(sent.size(), 1u);
    EXPECT_EQ(sent[0].x, c.sent.x);
    EXPECT_EQ(sent[0].y, c.sent.y);
    EXPECT_EQ(sent[0].width, c.sent.width);
    EXPECT_EQ(sent[0].height, c.sent.height);
    EXPECT_EQ(sent[0].formatCode, c.sent.formatCode);
    EXPECT_EQ(sent[0].byteCount, c.sent.byteCount);
  }
}

TEST_F(WorkerPass, RectanglesEmptyAfterClippingAndNullSlotsSendNothing) {
  StartWorker(kMode1024x768x32);
  // A rectangle queued for a larger desktop, a null slot left by a merge,
  // and a rectangle with bottom above top, straight into the ring.
  const std::optional<UpdateRectangle> queued[] = {UpdateRectangle{1500, 1000, 1600, 1100}, std::nullopt,
                                                   UpdateRectangle{10, 20, 50, 10}};
  {
    plat::SpinLockGuard guard(&extension_->UpdateQueueLock);
    for (const auto& r : queued) {
      UpdateRectangle* block = nullptr;
      if (r) {
        block = static_cast<UpdateRectangle*>(plat::AllocatePool(plat::PoolType::NonPaged, sizeof *block, kTagQueuedRectangle));
        *block = *r;
      }
      extension_->UpdateQueue[extension_->UpdateQueueTail] = block;
      extension_->UpdateQueueTail = (extension_->UpdateQueueTail + 1) % kUpdateQueueSlots;
    }
  }
  Post({0, 0, 28, 2});  // queued behind them
  const auto sent = WaitForRectangles(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].width, 28u);
  EXPECT_EQ(extension_->UpdateQueueHead, extension_->UpdateQueueTail);
}

TEST_F(WorkerPass, WithNothingPostedTheWholeDesktopGoesOutOnceAfterTheSeventhIdleWait) {
  StartWorker(kMode1024x768x32);
  // Seven 0.5 s idle waits are 3.5 s of platform time: nothing within the
  // first two seconds, then exactly one rectangle however long it stays idle.
  constexpr std::int64_t k100nsPerSecond = 10'000'000;
  const std::int64_t start = plat::host::Now100ns();
  EXPECT_TRUE(WaitForRectanglesUntil(1, start + 2 * k100nsPerSecond).empty());
  const auto sent = WaitForRectanglesUntil(2, start + 8 * k100nsPerSecond);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].x, 0u);
  EXPECT_EQ(sent[0].y, 0u);
  EXPECT_EQ(sent[0].width, 1024u);
  EXPECT_EQ(sent[0].height, 768u);
}

TEST_F(WorkerPass, DisplayOffDropsWorkAndOnClearsTheFrameAndPostsTheDesktop) {
  StartWorker(kMode1024x768x32);
  RequestDisplayPower(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Post({0, 0, 100, 100});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(SentRectangles().empty());
  EXPECT_EQ(adapter_.Register(0xFCB0), 0x20);

  RequestDisplayPower(true);
  // The frame clear (a small 16-bit image stretched over the frame), then
  // the whole desktop.
  const auto sent = WaitForRectangles(2);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0].formatCode, 0x04);
  EXPECT_EQ(sent[1].width, 1024u);
  EXPECT_EQ(sent[1].height, 768u);
  EXPECT_EQ(adapter_.Register(0xFCB0), 0x09);
}

// The worker answers a handed-over read on its next pass, with the output on
// or off, well before the requester's 30 s fallback to a read of its own.
TEST_F(WorkerPass, AHandedOverRegisterReadIsAnsweredWhileTheWorkerRuns) {
  struct Case {
    const char* name;
    bool outputOn;
    std::uint8_t displayControl;
  };
  constexpr std::int64_t kWithinAPass100ns = 5 * plat::kHundredNsPerSecond;
  for (const Case& c : {Case{"output on", true, 0x09}, Case{"output off", false, 0x20}}) {
    SCOPED_TRACE(c.name);
    StopUpdateWorker(Device());
    StartWorker(kMode1024x768x32);
    RequestDisplayPower(c.outputOn);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::uint8_t input[4] = {0xB0, 0xFC, 0, 0};
    std::uint8_t output[1] = {};
    const std::int64_t start = plat::host::Now100ns();
    const sim::RequestResult result = machine_->Io().KernelIoControl(kIoctlReadRegister, input, output);
    ASSERT_TRUE(result.completed);
    EXPECT_LT(plat::host::Now100ns() - start, kWithinAPass100ns);
    EXPECT_EQ(result.status, plat::kStatusSuccess);
    EXPECT_EQ(result.information, 1u);
    EXPECT_EQ(output[0], c.displayControl);
  }
}

TEST_F(WorkerPass, AModeSetStopsTheWorkerBeforeTheGeometryChanges) {
  // The buffer holds exactly a 1024 x 768 x 32 desktop; a 1920 x 1200 mode
  // under a running worker would read far past it.
  StartWorker(kMode1024x768x32);
  std::vector<std::uint8_t> mode(4, 0);
  mode[0] = kMode1920x1200x32;
  const sim::RequestResult result = machine_->Io().KernelIoControl(kIoctlSetMode, mode, {});
  ASSERT_TRUE(result.completed);
  EXPECT_EQ(extension_->WorkerRunning, 0u);
  EXPECT_EQ(extension_->VisibleWidth, 1920u);
  Post({0, 700, 100, 768});
  EXPECT_EQ(extension_->UpdateQueueHead, extension_->UpdateQueueTail);
}

// Plug and Play, power and the clients may stop the worker at once: every
// stop returns, the thread object is released once (the verifier stops on a
// second release) and a start racing the stops leaves a consistent worker.
TEST_F(WorkerPass, ConcurrentStartsAndStopsReleaseTheThreadOnce) {
  StartWorker(kMode1024x768x32);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([this, i] {
        if (i == 0) {
          (void)StartUpdateWorker(Device(), desktop_.data());  // it may come before or after the stops
        } else {
          EXPECT_TRUE(StopUpdateWorker(Device()));
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(extension_->WorkerThread == nullptr, extension_->WorkerRunning == 0);
  }
  StopUpdateWorker(Device());
  EXPECT_EQ(extension_->WorkerThread, nullptr);
  EXPECT_EQ(extension_->WorkerRunning, 0u);
}

}  // namespace
}  // namespace usbdisp
