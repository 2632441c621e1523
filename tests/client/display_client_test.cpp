// The simulated display client on the started adapter: primary and
// secondary at once, drawing in each depth, and its answers to the
// driver's Notify events.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "hw/mode_set_lock.h"
#include "public/ioctl_codes.h"
#include "tests/client/client_machine.h"

namespace usbdisp::testing {
namespace {

using sim::ClientRole;
using sim::Colour;

class DisplayClients : public ClientMachine {};

// Waits (at most the deadline) until the condition holds.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct DepthCase {
  std::uint32_t bits;
  std::vector<std::uint8_t> pixel;  // (10, 20, 30) as stored
};

TEST_F(DisplayClients, DrawsInTheModesDepth) {
  sim::KernelDisplayClient& client = Client(ClientRole::Primary);
  const DepthCase kCases[] = {
      {16, {0xA1, 0x18}},  // 5-6-5: red 3, green 5, blue 1
      {24, {10, 20, 30}},
      {32, {10, 20, 30}},
  };
  for (const DepthCase& c : kCases) {
    SCOPED_TRACE(c.bits);
    ASSERT_TRUE(client.SetMode(ModeNumberOf(800, 600, c.bits)));
    EXPECT_EQ(client.BitsPerPixel(), c.bits);
    EXPECT_EQ(client.FrameBuffer().size(), 800u * 600u * c.bits / 8);
    client.Fill({1, 0, 2, 1}, Colour{10, 20, 30});
    const std::size_t bytes = c.bits / 8;
    const std::vector<std::uint8_t> stored(client.FrameBuffer().begin() + bytes,
                                           client.FrameBuffer().begin() + bytes + c.pixel.size());
    EXPECT_EQ(stored, c.pixel);
    EXPECT_EQ(client.FrameBuffer()[0], 0);
  }
}

// A mode set gives a black desktop whatever was drawn before it, by the
// client's own fills or through its pixel pointer, into a larger or a
// smaller frame.
TEST_F(DisplayClients, AModeSetLeavesABlackDesktop) {
  sim::KernelDisplayClient& client = Client(ClientRole::Primary);
  const auto allBlack = [&] {
    const std::vector<std::uint8_t>& frame = client.FrameBuffer();
    return std::all_of(frame.begin(), frame.end(), [](std::uint8_t byte) { return byte == 0; });
  };
  ASSERT_TRUE(client.SetMode(ModeNumberOf(1024, 768, 32)));
  client.Fill({1000, 700, 1024, 768}, Colour{1, 2, 3});
  ASSERT_TRUE(client.SetMode(ModeNumberOf(1024, 768, 32)));
  EXPECT_TRUE(allBlack());
  client.Fill({0, 0, 8, 8}, Colour{1, 2, 3});
  client.Pixels()[client.FrameBuffer().size() - 1] = 0xFF;
  ASSERT_TRUE(client.SetMode(ModeNumberOf(800, 600, 16)));
  EXPECT_TRUE(allBlack());
  client.Pixels()[client.FrameBuffer().size() - 1] = 0xFF;
  ASSERT_TRUE(client.SetMode(ModeNumberOf(1024, 768, 32)));
  EXPECT_TRUE(allBlack());
}

TEST_F(DisplayClients, PrimaryAndSecondaryServeTogether) {
  sim::KernelDisplayClient& primary = Client(ClientRole::Primary);
  sim::KernelDisplayClient& secondary = Client(ClientRole::Secondary);
  ASSERT_TRUE(primary.SetMode(ModeNumberOf(1024, 768, 32)));
  ASSERT_TRUE(primary.StartUpdates());
  primary.FillAndPost({0, 0, 64, 64}, Colour{0, 0, 255});
  EXPECT_EQ(Extension()->ClientFrameBuffer, primary.FrameBuffer().data());

  ASSERT_EQ(SetValue(kIoctlSetActiveClient, 1).status, plat::kStatusSuccess);
  EXPECT_EQ(primary.Record().ActiveClient, 1u);
  EXPECT_EQ(secondary.Record().ActiveClient, 1u);
  ASSERT_TRUE(secondary.SetMode(ModeNumberOf(1024, 768, 16)));
  ASSERT_TRUE(secondary.StartUpdates());
  EXPECT_EQ(Extension()->WorkerOwner, 1u);
  EXPECT_EQ(Extension()->ClientFrameBuffer, secondary.FrameBuffer().data());
  EXPECT_FALSE(primary.StopUpdates());
  EXPECT_TRUE(secondary.StopUpdates());
}

// A start refused while the other table is active stops nothing: the worker
// this client started earlier still reads its frame, so a mode set stops it
// before the frame is replaced.
TEST_F(DisplayClients, ARefusedStartKeepsTheFrameInUseUntilAStop) {
  sim::KernelDisplayClient& primary = Client(ClientRole::Primary);
  ASSERT_TRUE(primary.SetMode(ModeNumberOf(800, 600, 32)));
  ASSERT_TRUE(primary.StartUpdates());
  ASSERT_EQ(SetValue(kIoctlSetActiveClient, 1).status, plat::kStatusSuccess);
  EXPECT_FALSE(primary.StartUpdates());
  EXPECT_EQ(__atomic_load_n(&Extension()->WorkerRunning, __ATOMIC_ACQUIRE), 1u);
  EXPECT_EQ(Extension()->ClientFrameBuffer, primary.FrameBuffer().data());

  ASSERT_TRUE(primary.SetMode(ModeNumberOf(1280, 1024, 32)));
  EXPECT_EQ(__atomic_load_n(&Extension()->WorkerRunning, __ATOMIC_ACQUIRE), 0u)
      << "the worker would read the frame the mode set replaced";
}

TEST_F(DisplayClients, StopsDrawingWhileTheAdapterIsUnavailable) {
  sim::KernelDisplayClient& client = Client(ClientRole::Primary);
  ASSERT_TRUE(client.SetMode(ModeNumberOf(800, 600, 32)));
  ASSERT_TRUE(Machine().Pnp().QueryStop().completed);
  EXPECT_FALSE(client.Drawing());
  client.Fill({0, 0, 1, 1}, Colour{1, 2, 3});
  EXPECT_EQ(client.FrameBuffer()[0], 0);
  ASSERT_TRUE(Machine().Pnp().CancelStop().completed);
  EXPECT_TRUE(client.Drawing());
  EXPECT_EQ(client.Events(), (std::vector<std::uint32_t>{kNotifyUnavailable, kNotifyRestored}));
}

TEST_F(DisplayClients, SetsItsModeAgainWhenTheAdapterReturnsToFullPower) {
  sim::KernelDisplayClient& client = Client(ClientRole::Primary);
  ASSERT_TRUE(client.SetMode(ModeNumberOf(800, 600, 32)));
  ASSERT_TRUE(Machine().Power().SetSystemPower(plat::kPowerSystemSleeping3).completed);
  // The client sets its mode again from its own thread: read the geometry
  // the way a mode set writes it, under the mode-set lock.
  const auto modeWidth = [&] {
    ModeSetLock lock(Extension());
    return Extension()->ModeWidth;
  };
  {
    ModeSetLock lock(Extension());
    Extension()->ModeWidth = 0;  // what a new mode set must restore
  }
  ASSERT_TRUE(Machine().Power().SetSystemPower(plat::kPowerSystemWorking).completed);
  ASSERT_TRUE(Eventually([&] { return modeWidth() == 800; }));
  const std::vector<std::uint32_t> events = client.Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), kNotifyPoweringDown);
  EXPECT_EQ(events.back(), kNotifyPoweredUp);
}

}  // namespace
}  // namespace usbdisp::testing
