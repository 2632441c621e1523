// Starting the update worker against what else changes it: a mode set in
// progress, a start that re-points the frame buffer while a pass is in
// hand, and the two tables starting at once. Each race is forced: a host
// hook stops the caller at a chosen spin lock, or the adapter holds the
// worker's transfer, and the other side runs in between.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/client_tables.h"
#include "device/shared_field.h"
#include "emulator/adapter.h"
#include "hw/mode_set.h"
#include "platform/host/host.h"
#include "tests/support/endpoints.h"
#include "tests/support/frame_compare.h"
#include "tests/support/held_transfer_device.h"
#include "tests/support/machine_harness.h"
#include "update/update_queue.h"
#include "update/worker_control.h"

namespace usbdisp {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kMode1024x768x32 = 22;
constexpr std::uint32_t kMode1920x1200x32 = 91;
constexpr std::size_t kLargestFrameBytes = 1920 * 1200 * 4;
// How long the forced interleaving waits for the other side to get through:
// ample for a call that is not held back, and what a held-back one costs.
constexpr auto kOtherSideWait = 200ms;
constexpr auto kDeadline = 10s;

// A 32-bit desktop whose every pixel differs from its neighbours.
std::vector<std::uint8_t> Desktop(std::uint32_t seed) {
  std::vector<std::uint8_t> pixels(kLargestFrameBytes);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(((i + seed) * 2654435761u) >> 13);
  return pixels;
}

class WorkerLifecycle : public ::testing::Test {
 protected:
  // Platform time 10 times real: a held transfer stays far inside its 10 s
  // limit while the test looks.
  static constexpr double kClockScale = 10.0;

  void SetUp() override {
    harness_ = std::make_unique<testing::MachineHarness>(device_, testing::DriverOnly(kClockScale));
    ASSERT_EQ(harness_->Boot(), plat::kStatusSuccess);
    extension_ = harness_->Extension();
  }
  void TearDown() override {
    device_.Release();
    StopUpdateWorker(Device());
    harness_.reset();
  }

  plat::DeviceObject* Device() { return harness_->Machine().FunctionDevice(); }

  // Empty once the adapter's visible frame shows the 32-bit desktop whole.
  std::string WaitForFrame(const std::vector<std::uint8_t>& desktop) const {
    return testing::WaitForVisibleFrame(adapter_, extension_->VisibleWidth, extension_->VisibleHeight, desktop.data(),
                                        kDeadline);
  }

  void PostWholeDesktop() {
    const UpdateRectangle whole{0, 0, static_cast<std::int32_t>(extension_->VisibleWidth),
                                static_cast<std::int32_t>(extension_->VisibleHeight)};
    PostUpdateRectangle(Device(), &whole);
  }

  emu::Adapter adapter_;
  testing::HeldTransferDevice device_{adapter_};
  std::unique_ptr<testing::MachineHarness> harness_;
  DeviceExtension* extension_ = nullptr;
};

// A client start (one answering a power-up, say) that comes after the mode
// set stopped the worker must wait until the new geometry is in place: a
// worker started in between reads the old buffer with the new geometry and
// interleaves its pixels with the frame clear.
TEST_F(WorkerLifecycle, AStartWaitsForTheWholeModeSet) {
  SetDisplayMode(Device(), kMode1024x768x32);
  std::vector<std::uint8_t> desktop = Desktop(1);
  ASSERT_TRUE(StartUpdateWorker(Device(), desktop.data()));

  std::future<bool> start;
  bool workerRanDuringModeSet = true;
  // The mode set's first reference is taken once the worker is stopped,
  // just before the mode itself is programmed.
  plat::host::BeforeNextAcquire(&extension_->IoCountLock, [&] {
    start = std::async(std::launch::async, [&] {
      const bool started = StartUpdateWorker(Device(), desktop.data());
      return started && extension_->VisibleWidth == 1920;
    });
    start.wait_for(kOtherSideWait);
    workerRanDuringModeSet = LoadShared(extension_->WorkerRunning) != 0;
  });
  const ModeSetOutcome outcome = SetDisplayModeWithWorkerStoppedChecked(Device(), kMode1920x1200x32);
  plat::host::BeforeNextAcquire(&extension_->IoCountLock, {});

  EXPECT_TRUE(outcome.Set);
  EXPECT_TRUE(outcome.StoppedWorker);
  EXPECT_EQ(outcome.WorkerOwner, 0u);
  EXPECT_FALSE(workerRanDuringModeSet) << "a worker ran while the mode set changed the geometry";
  ASSERT_EQ(start.wait_for(kDeadline), std::future_status::ready);
  EXPECT_TRUE(start.get()) << "the start returned before the mode set had ended";
}

// Slot 4 again with another buffer while the worker's pass is in hand (its
// transfer held by the adapter): the call returns only once the pass has
// ended, so the client may then free the old buffer; nothing of it shows.
TEST_F(WorkerLifecycle, RePointingTheFrameWaitsForThePassInHand) {
  SetDisplayMode(Device(), kMode1024x768x32);
  std::vector<std::uint8_t> oldBuffer = Desktop(1);
  const std::vector<std::uint8_t> newDesktop = Desktop(2);
  std::vector<std::uint8_t> newBuffer = newDesktop;
  ASSERT_TRUE(StartUpdateWorker(Device(), oldBuffer.data()));
  ASSERT_EQ(WaitForFrame(oldBuffer).size(), 0u);

  device_.HoldNext(testing::kDataEndpoint);
  PostWholeDesktop();
  ASSERT_TRUE(device_.WaitUntilHeld(kDeadline));
  std::future<bool> rePoint = std::async(std::launch::async, [&] { return StartUpdateWorker(Device(), newBuffer.data()); });
  EXPECT_EQ(rePoint.wait_for(kOtherSideWait), std::future_status::timeout)
      << "slot 4 returned while the worker's pass still read the old buffer";
  device_.Release();
  ASSERT_EQ(rePoint.wait_for(kDeadline), std::future_status::ready);
  EXPECT_TRUE(rePoint.get());

  // The client frees the old buffer on return (here: overwrites it).
  std::fill(oldBuffer.begin(), oldBuffer.end(), std::uint8_t{0xEE});
  PostWholeDesktop();
  EXPECT_EQ(WaitForFrame(newDesktop), "");
  EXPECT_EQ(adapter_.GetCounters().protocolErrors, 0u);
}

// The secondary table starts updates while the primary's worker runs; it
// has stopped that worker when the tool makes the primary active and the
// primary starts too. Whatever the order, the worker's owner must be the
// table whose buffer the worker reads: the other table's stop (slot 5)
// refuses, so that table's client would free a buffer still being read.
TEST_F(WorkerLifecycle, TwoTablesStartingAtOnceLeaveOwnerAndBufferTogether) {
  SetDisplayMode(Device(), kMode1024x768x32);
  std::vector<std::uint8_t> primaryBuffer = Desktop(1);
  std::vector<std::uint8_t> secondaryBuffer = Desktop(2);
  ASSERT_TRUE(PrimaryTable.StartUpdates(Device(), primaryBuffer.data(), 0, 0, 0, 0));
  StoreShared(extension_->ActiveClient, 1u);

  std::future<bool> primaryStart;
  // The secondary's entry takes its reference first, then the worker start
  // its own: the primary comes just before the second.
  plat::host::BeforeNextAcquire(&extension_->IoCountLock, [&] {
    plat::host::BeforeNextAcquire(&extension_->IoCountLock, [&] {
      StoreShared(extension_->ActiveClient, 0u);
      primaryStart = std::async(std::launch::async, [&] {
        return PrimaryTable.StartUpdates(Device(), primaryBuffer.data(), 0, 0, 0, 0);
      });
      primaryStart.wait_for(kOtherSideWait);
    });
  });
  const bool secondaryStarted = SecondaryTable.StartUpdates(Device(), secondaryBuffer.data(), 0, 0, 0, 0);
  plat::host::BeforeNextAcquire(&extension_->IoCountLock, {});
  ASSERT_EQ(primaryStart.wait_for(kDeadline), std::future_status::ready);
  EXPECT_TRUE(primaryStart.get());
  EXPECT_TRUE(secondaryStarted);

  const void* buffer = LoadShared(extension_->ClientFrameBuffer);
  const std::uint32_t owner = LoadShared(extension_->WorkerOwner);
  EXPECT_EQ(buffer == secondaryBuffer.data(), owner == 1u)
      << "owner " << owner << " with the " << (buffer == secondaryBuffer.data() ? "secondary" : "primary")
      << "'s buffer";
}

// A start that found the device working when a Plug and Play stop came:
// the stop has stopped the worker under the worker mutex before the start
// gets it, so the start must see the stop and create nothing. A worker
// created then would end at once, yet count as running, and no later start
// would create one.
TEST_F(WorkerLifecycle, AStartOvertakenByAStopCreatesNoWorker) {
  SetDisplayMode(Device(), kMode1024x768x32);
  std::vector<std::uint8_t> desktop = Desktop(1);
  bool stopped = false;
  plat::host::BeforeNextAcquire(&extension_->IoCountLock, [&] {
    std::thread stop([&] { stopped = harness_->Machine().Stop().completed; });
    stop.join();
  });
  EXPECT_FALSE(StartUpdateWorker(Device(), desktop.data()));
  plat::host::BeforeNextAcquire(&extension_->IoCountLock, {});
  EXPECT_TRUE(stopped);
  EXPECT_EQ(LoadShared(extension_->WorkerRunning), 0u);

  ASSERT_TRUE(harness_->Machine().Start().completed);
  SetDisplayMode(Device(), kMode1024x768x32);
  ASSERT_TRUE(StartUpdateWorker(Device(), desktop.data()));
  PostWholeDesktop();
  EXPECT_EQ(WaitForFrame(desktop), "");
}

// A query-stop comes while the worker's rectangle header is on the wire:
// the state stops being Working before the pixels follow. The pixels must
// still go out (the query-stop waits for the operation), or the adapter
// takes the next rectangle's header as the missing pixels.
TEST_F(WorkerLifecycle, ARectangleBegunBeforeAQueryStopIsSentWhole) {
  SetDisplayMode(Device(), kMode1024x768x32);
  std::vector<std::uint8_t> desktop = Desktop(1);
  ASSERT_TRUE(StartUpdateWorker(Device(), desktop.data()));
  ASSERT_EQ(WaitForFrame(desktop), "");

  device_.HoldNext(testing::kDataEndpoint);
  PostWholeDesktop();
  ASSERT_TRUE(device_.WaitUntilHeld(kDeadline));
  std::future<bool> query = std::async(std::launch::async, [&] { return harness_->Machine().Pnp().QueryStop().completed; });
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (CurrentDeviceState(extension_) == Working && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  device_.Release();
  ASSERT_EQ(query.wait_for(kDeadline), std::future_status::ready);
  EXPECT_TRUE(query.get());
  ASSERT_TRUE(harness_->Machine().Pnp().CancelStop().completed);

  const std::vector<std::uint8_t> next = Desktop(2);
  ASSERT_TRUE(StartUpdateWorker(Device(), const_cast<std::uint8_t*>(next.data())));
  PostWholeDesktop();
  EXPECT_EQ(WaitForFrame(next), "");
  EXPECT_EQ(adapter_.GetCounters().protocolErrors, 0u);
}

// The bring-up's frame clear is on the wire (held by the adapter) when a
// client starts updates on the device, already Working: the worker must
// wait until the bring-up has ended, or its rectangle interleaves with the
// clear's pixels.
TEST_F(WorkerLifecycle, AWorkerStartedDuringTheBringUpWaitsForIt) {
  SetDisplayMode(Device(), kMode1024x768x32);
  ASSERT_TRUE(harness_->Machine().Stop().completed);
  std::vector<std::uint8_t> desktop = Desktop(1);
  device_.HoldNext(testing::kDataEndpoint);
  std::future<bool> start = std::async(std::launch::async, [&] { return harness_->Machine().Start().completed; });
  ASSERT_TRUE(device_.WaitUntilHeld(kDeadline));
  ASSERT_EQ(CurrentDeviceState(extension_), Working);
  ASSERT_TRUE(StartUpdateWorker(Device(), desktop.data()));
  PostWholeDesktop();
  // Room for the worker's header to queue up behind the held transfer.
  std::this_thread::sleep_for(kOtherSideWait);
  device_.Release();
  ASSERT_EQ(start.wait_for(kDeadline), std::future_status::ready);
  EXPECT_TRUE(start.get());
  SetDisplayModeWithWorkerStopped(Device(), kMode1024x768x32);
  ASSERT_TRUE(StartUpdateWorker(Device(), desktop.data()));
  PostWholeDesktop();
  EXPECT_EQ(WaitForFrame(desktop), "");
  EXPECT_EQ(adapter_.GetCounters().protocolErrors, 0u);
}

}  // namespace
}  // namespace usbdisp
