// Four adapters on one machine under one driver, streaming at once with
// different modes, turns and depths: each screen must show its own client's
// desktop, pixel for pixel, whatever happens to the others (an unplug, a
// sleep and wake of the whole machine).
#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/host.h"
#include "public/ioctl_codes.h"
#include "tests/e2e/adapter_set.h"

namespace usbdisp::testing {
namespace {

// Different sizes, depths and turns, so a rectangle or a setting that
// reached the wrong adapter shows in its picture.
const ScreenSetup kSetups[] = {
    {1024, 768, 32, 0},
    {800, 600, 16, 1},
    {640, 480, 24, 2},
    {1024, 768, 8, 3},
};
constexpr std::size_t kAdapters = std::size(kSetups);
constexpr int kRectangles = 40;
// Slow enough that the workers' idle refresh (3.5 s) is 175 ms away in real
// time: the checks after the passes come before it, and no refresh reads a
// desktop while its client draws the next batch.
constexpr double kClockScale = 20.0;

// Every verifier report is kept, so a test can say none came.
class VerifierReports {
 public:
  VerifierReports() {
    plat::host::SetVerifierHandler([this](const std::string& message) {
      std::lock_guard guard(mutex_);
      reports_.push_back(message);
    });
  }
  ~VerifierReports() { plat::host::SetVerifierHandler({}); }
  std::vector<std::string> Reports() const {
    std::lock_guard guard(mutex_);
    return reports_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> reports_;
};

void ShowAll(AdapterSet& set) {
  for (std::size_t k = 0; k < kAdapters; ++k) ASSERT_TRUE(set.Show(k, kSetups[k])) << "adapter " << k;
}

// Every adapter's passes first, before any idle refresh could repair a lost
// rectangle, then each once idle.
void ExpectEveryScreen(AdapterSet& set, const std::vector<std::size_t>& adapters) {
  for (std::size_t k : adapters) {
    EXPECT_EQ(set.CompareAfterWork(k), "") << "adapter " << k << " after its worker's passes";
  }
  for (std::size_t k : adapters) EXPECT_EQ(set.CompareWhenIdle(k), "") << "adapter " << k << " once idle";
}

TEST(SeveralAdapters, EachOfFourStreamingAtOnceShowsItsOwnClientsDesktop) {
  AdapterSet set(kAdapters, kClockScale);
  ShowAll(set);
  std::vector<std::thread> streams;
  for (std::size_t k = 0; k < kAdapters; ++k) {
    streams.emplace_back([&set, k] { set.Stream(k, static_cast<std::uint32_t>(100 + k), kRectangles); });
  }
  for (std::thread& stream : streams) stream.join();

  // One driver, a device object and a record of its own per adapter.
  for (std::size_t k = 0; k < kAdapters; ++k) {
    ASSERT_NE(set.Extension(k), nullptr);
    for (std::size_t other = 0; other < k; ++other) EXPECT_NE(set.Extension(k), set.Extension(other));
    EXPECT_EQ(set.Machine(k).FunctionDriver(), set.Machine(0).FunctionDriver());
  }
  ExpectEveryScreen(set, {0, 1, 2, 3});
}

TEST(SeveralAdapters, OneUnpluggedMidStreamLeavesTheOthersUnaffected) {
  const VerifierReports verifier;
  constexpr std::size_t kUnplugged = 2;
  AdapterSet set(kAdapters, kClockScale);
  ShowAll(set);
  std::latch unplugged(1);
  std::vector<std::thread> streams;
  for (std::size_t k = 0; k < kAdapters; ++k) {
    streams.emplace_back([&, k] {
      const auto seed = static_cast<std::uint32_t>(200 + k);
      set.Stream(k, seed, kRectangles);
      if (k == kUnplugged) {
        // The cable comes out while the worker still has these to send.
        set.Stream(k, seed + 1, kRectangles, AdapterSet::Drawing::None);
        EXPECT_TRUE(set.Unplug(k));
        unplugged.count_down();
        return;
      }
      unplugged.wait();
      set.Stream(k, seed + 1000, kRectangles);
    });
  }
  for (std::thread& stream : streams) stream.join();

  EXPECT_EQ(set.Machine(kUnplugged).FunctionDevice(), nullptr);
  EXPECT_EQ(set.Machine(kUnplugged).Bus().HeldRequests(), 0u);
  ExpectEveryScreen(set, {0, 1, 3});

  // Plugged in again, it comes up beside the others and shows its client.
  ASSERT_EQ(set.Replug(kUnplugged), plat::kStatusSuccess);
  ASSERT_TRUE(set.Show(kUnplugged, kSetups[kUnplugged]));
  set.Stream(kUnplugged, 300, kRectangles);
  ExpectEveryScreen(set, {0, 1, 2, 3});
  EXPECT_EQ(verifier.Reports(), std::vector<std::string>{});
}

TEST(SeveralAdapters, AllFourStreamingSleepAndWakeWithTheMachine) {
  AdapterSet set(kAdapters, kClockScale);
  ShowAll(set);
  std::latch started(kAdapters);
  std::vector<std::thread> streams;
  for (std::size_t k = 0; k < kAdapters; ++k) {
    streams.emplace_back([&, k] {
      started.count_down();
      // Posts only: a client's drawing and the power-up's mode set are
      // the client's business. Posts made while an adapter sleeps are
      // dropped by its client.
      set.Stream(k, static_cast<std::uint32_t>(400 + k), kRectangles * 10, AdapterSet::Drawing::None);
    });
  }
  started.wait();
  const sim::RequestResult asleep = set.Machine(0).SetSystemPowerOfAll(plat::kPowerSystemSleeping3);
  ASSERT_TRUE(asleep.completed);
  EXPECT_EQ(asleep.status, plat::kStatusSuccess);
  const sim::RequestResult awake = set.Machine(0).SetSystemPowerOfAll(plat::kPowerSystemWorking);
  ASSERT_TRUE(awake.completed);
  EXPECT_EQ(awake.status, plat::kStatusSuccess);
  for (std::thread& stream : streams) stream.join();

  // Each client sets its mode again after the power-up, which blanks its
  // desktop: a fresh pattern and a stream show each adapter is back.
  for (std::size_t k = 0; k < kAdapters; ++k) {
    set.Client(k).WaitForReactions();
    EXPECT_EQ(set.Machine(k).Bus().DevicePowerState(), plat::kPowerDeviceD0) << "adapter " << k;
    ASSERT_TRUE(set.Client(k).Drawing()) << "adapter " << k;
  }
  for (std::size_t k = 0; k < kAdapters; ++k) set.Stream(k, static_cast<std::uint32_t>(500 + k), kRectangles);
  ExpectEveryScreen(set, {0, 1, 2, 3});
}

}  // namespace
}  // namespace usbdisp::testing
