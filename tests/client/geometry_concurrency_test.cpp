// The second client changing its desktop's shape (slot 10's scaling record,
// slot 17's window and offsets) from several threads while the worker shows
// the window, and overlays posted while the worker stops; run under
// ThreadSanitizer, where a field read apart from the lock that writes it is
// a reported race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "client/client_tables.h"
#include "public/ioctl_codes.h"
#include "tests/client/client_machine.h"

namespace usbdisp::testing {
namespace {

constexpr std::uint32_t kMode1024x768x32 = 22;
constexpr int kRounds = 200;

class GeometryConcurrency : public ClientMachine {
 protected:
  void SetUp() override {
    ClientMachine::SetUp();
    ASSERT_EQ(SetValue(kIoctlSetActiveClient, 1).status, plat::kStatusSuccess);
    SecondaryTable.SetMode(Device(), kMode1024x768x32);
    ASSERT_TRUE(SecondaryTable.StartUpdates(Device(), frame_.data(), 0, 0, 0, 0));
  }
  void TearDown() override {
    SecondaryTable.StopUpdates(Device());
    ClientMachine::TearDown();
  }

  std::vector<std::uint8_t> frame_ = std::vector<std::uint8_t>(std::size_t{1024} * 768 * 4, 0x5A);
};

TEST_F(GeometryConcurrency, WindowsScalingRecordsAndTheWorkerShareTheDesktopsShape) {
  std::atomic<bool> stop{false};
  std::thread windows([&] {
    for (int i = 0; i < kRounds; ++i) {
      const std::int32_t size = 200 + (i % 7) * 100;
      const UpdateRectangle window{0, 0, size, size / 2};
      SecondaryTable.SetSourceWindow(Device(), &window, static_cast<std::uint32_t>(size),
                                     static_cast<std::uint32_t>(size / 2), 1024, 768);
    }
    stop = true;
  });
  std::thread scaling([&] {
    for (int i = 0; !stop; ++i) {
      ScalingRecord record{640, 480, 1024 - static_cast<std::uint32_t>(i % 5) * 64, 768, 0, 0, 0};
      SecondaryTable.AccessScalingRecord(Device(), &record, i % 3 == 0);
    }
  });
  std::thread reader([&] {
    for (int i = 0; !stop; ++i) {
      ScalingRecord record{};
      EXPECT_TRUE(SecondaryTable.AccessScalingRecord(Device(), &record, false));
      if (i % 50 == 0) SecondaryTable.SetMode(Device(), kMode1024x768x32);
    }
  });
  windows.join();
  scaling.join();
  reader.join();
  EXPECT_EQ(adapter_.GetCounters().protocolErrors, 0u);
}

TEST_F(GeometryConcurrency, OverlaysPostedWhileTheWorkerStops) {
  std::atomic<bool> stop{false};
  std::thread poster([&] {
    std::uint8_t request[kOverlayRequestSize] = {};
    for (int i = 0; !stop; ++i) {
      request[0] = static_cast<std::uint8_t>(i % 2);  // enable, or switch off
      SecondaryTable.PostOverlayRequest(Device(), request);
    }
  });
  for (int i = 0; i < kRounds / 4; ++i) {
    ASSERT_TRUE(SecondaryTable.StopUpdates(Device()));
    ASSERT_TRUE(SecondaryTable.StartUpdates(Device(), frame_.data(), 0, 0, 0, 0));
  }
  stop = true;
  poster.join();
  EXPECT_EQ(adapter_.GetCounters().protocolErrors, 0u);
}

}  // namespace
}  // namespace usbdisp::testing
