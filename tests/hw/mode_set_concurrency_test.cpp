// Two mode sets at once (a tool's and a display client's) must not
// interleave their register sequences.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "hw/mode_set.h"
#include "tests/hw/hw_machine.h"

namespace usbdisp {
namespace {

using testing::HwMachineTest;

// Each mode is first set alone to record its command packets. Two threads then set modes 20 and 71
// at the same time, and the combined traffic must be one recorded sequence followed whole by the
// other, in either order. Afterwards the device record must belong to the mode whose packets went
// last, and ModeSetBusy must be back at 0.
class ConcurrencyModeSetTest : public HwMachineTest {
 protected:
  void SetUp() override {
    HwMachineTest::SetUp();
    Boot();
  }

  std::vector<std::string> AloneSequence(std::uint32_t modeNumber) {
    machine_->Bus().ClearTransfers();
    SetDisplayMode(Device(), modeNumber);
    return CommandPackets();
  }
};

TEST_F(ConcurrencyModeSetTest, SimultaneousModeSetsRunOneAfterTheOther) {
  const std::vector<std::string> first = AloneSequence(20);
  const std::vector<std::string> second = AloneSequence(71);
  ASSERT_EQ(first.size(), second.size());

  // How closely the two threads collide is up to the scheduler, so a single round could pass by
  // luck.
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    machine_->Bus().ClearTransfers();
    std::thread tool([this] { SetDisplayMode(Device(), 20); });
    std::thread client([this] { SetDisplayMode(Device(), 71); });
    tool.join();
    client.join();

    const std::vector<std::string> packets = CommandPackets();
    // Checking the count first makes a lost or extra packet show up as such instead of as
    // interleaving.
    ASSERT_EQ(packets.size(), first.size() + second.size()) << "round " << round;
    std::vector<std::string> firstThenSecond = first;
    firstThenSecond.insert(firstThenSecond.end(), second.begin(), second.end());
    std::vector<std::string> secondThenFirst = second;
    secondThenFirst.insert(secondThenFirst.end(), first.begin(), first.end());
    ASSERT_TRUE(packets == firstThenSecond || packets == secondThenFirst) << "interleaved in round " << round;
    // The record holds one mode whole, the one whose sequence went last.
    const bool secondLast = packets == firstThenSecond;
    EXPECT_EQ(Extension()->ModeWidth, secondLast ? 1408u : 1024u) << "round " << round;
    // Frame width times height times three bytes: 1408 * 1050 * 3 = 4435200 for mode 71 and 1024 *
    // 768 * 3 = 2359296 for mode 20.
    EXPECT_EQ(Extension()->OverlayBufferA, secondLast ? 4435200u : 2359296u) << "round " << round;
    EXPECT_EQ(Extension()->ModeSetBusy, 0);
  }
}

}  // namespace
}  // namespace usbdisp
