// The command routines against the emulated adapter: what the driver sends
// is what the adapter decodes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "emulator/adapter.h"
#include "started_adapter.h"
#include "hw/mode_set.h"
#include "transport/command_protocol.h"
#include "transport/pixel_rectangle.h"

namespace usbdisp {
namespace {

using CommandProtocolTest = testing::StartedAdapter;

TEST_F(CommandProtocolTest, RegisterWrittenIsReadBack) {
  WriteRegister(extension_, 0xFB70, 0x5A);
  // Looks into the adapter directly, so a write and a read that are wrong in the same way cannot
  // pass together.
  EXPECT_EQ(adapter_.Register(0xFB70), 0x5A);
  std::uint8_t value = 0;
  ASSERT_TRUE(ReadRegister(extension_, 0xFB70, &value));
  EXPECT_EQ(value, 0x5A);
}

TEST_F(CommandProtocolTest, UpdateGpioSetsEnableBitsAndKeepsLevels) {
  WriteRegister(extension_, hwreg::kRegGpioEnable, 0x01);
  WriteRegister(extension_, hwreg::kRegGpioLevel, 0xFF);
  // Enable ends as 0x01 | 0x22 = 0x23, keeping the bit already set; level ends as 0xFF & 0xDD =
  // 0xDD, with just the two bits of 0x22 cleared.
  UpdateGpio(extension_, 0x22, 0xDD, 0x00);
  EXPECT_EQ(adapter_.Register(hwreg::kRegGpioEnable), 0x23);
  EXPECT_EQ(adapter_.Register(hwreg::kRegGpioLevel), 0xDD);
}

TEST_F(CommandProtocolTest, ReadRegisterGivesUpAfterTwoSecondsWithoutSending) {
  std::atomic<bool> held = false;
  std::atomic<bool> release = false;
  std::thread holder([&] {
    // Taken on a second thread so that ReadRegister finds the mutex owned by another thread; the
    // thread that took it also releases it.
    plat::WaitForMutex(&extension_->DeviceMutex);
    held = true;
    while (!release) std::this_thread::yield();
    plat::ReleaseMutex(&extension_->DeviceMutex);
  });
  while (!held) std::this_thread::yield();
  machine_->Bus().ClearTransfers();
  std::uint8_t value = 0x77;
  // Only EXPECT checks until the join: an early return would destroy a joinable std::thread, which
  // ends the process.
  EXPECT_FALSE(ReadRegister(extension_, 0xFC6C, &value));
  EXPECT_EQ(value, 0x77);
  EXPECT_EQ(machine_->Bus().TransferCount(), 0u);
  release = true;
  holder.join();
}

TEST_F(CommandProtocolTest, PixelRectangleLandsAtItsFrameAddress) {
  std::vector<std::uint8_t> pixels(32 * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i + 1);
  EXPECT_TRUE(SendPixelRectangle(extension_, 32, 1, 32, 1, 6, 10, 2, 3072, 0x4000, 0x4000, pixels.data(),
                                 static_cast<std::uint32_t>(pixels.size())));
  EXPECT_EQ(adapter_.FrameMemory(6174, pixels.size()), pixels);
  EXPECT_EQ(adapter_.GetCounters().protocolErrors, 0u);
}

TEST_F(CommandProtocolTest, ScaledRectangleFillsItsDestination) {
  SetDisplayMode(machine_->FunctionDevice(), 20);  // 1024 wide: lines of 3072 bytes
  const std::vector<std::uint8_t> pixel = {0x10, 0x20, 0x30};
  // One source pixel covers 4 x 2, so the scales are source over destination: 1 / 4 = 0.25 across
  // and 1 / 2 = 0.5 down.
  EXPECT_TRUE(
      SendPixelRectangle(extension_, 1, 1, 4, 2, 6, 0, 0, 3072, EncodeScale(0.25f), EncodeScale(0.5f), pixel.data(), 3));
  for (std::uint32_t row = 0; row < 2; ++row) {
    const std::vector<std::uint8_t> line = adapter_.FrameMemory(row * 3072, 12);
    for (std::uint32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(std::vector<std::uint8_t>(line.begin() + x * 3, line.begin() + x * 3 + 3), pixel) << row << "," << x;
    }
  }
}

}  // namespace
}  // namespace usbdisp
