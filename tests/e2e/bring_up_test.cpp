// The driver brought up on the emulated adapter through the simulated
// machine: start, a mode set, sleep and wake, stop and start again, removal,
// all ending with nothing left allocated.
#include <gtest/gtest.h>

#include <algorithm>

#include "emulator/adapter.h"
#include "started_adapter.h"
#include "emulator/edid.h"
#include "hw/mode_set.h"

namespace usbdisp {
namespace {

constexpr std::uint16_t kRegDisplayControl = 0xFCB0;
constexpr std::uint8_t kDisplayScanning = 0x09;

class BringUpTest : public testing::StartedAdapter {
 protected:
  // True as soon as one listed interface is enabled. An empty list gives false, so a start that
  // registered no interface fails the check too.
  bool InterfaceEnabled() const {
    const auto interfaces = plat::host::DeviceInterfaces();
    return std::any_of(interfaces.begin(), interfaces.end(), [](const auto& i) { return i.enabled; });
  }
};

TEST_F(BringUpTest, StartReadsTheMonitorAndEnablesTheInterface) {
  EXPECT_EQ(extension_->DeviceState, Working);
  EXPECT_TRUE(InterfaceEnabled());
  EXPECT_FALSE(extension_->DeviceGone);
  const auto edid = emu::BuiltInEdid();
  // Stops the test on a shorter block, because the comparison below reads kEdidBlockSize bytes
  // from it whatever its size.
  ASSERT_EQ(edid.size(), kEdidBlockSize);
  EXPECT_TRUE(std::equal(edid.begin(), edid.begin() + kEdidBlockSize, extension_->EdidBlock));
  EXPECT_STREQ(reinterpret_cast<const char*>(extension_->MonitorName), "Emulated LCD");
  EXPECT_EQ(adapter_.GetCounters().protocolErrors, 0u);
}

TEST_F(BringUpTest, ModeSetProgramsTheTimingTheMonitorSees) {
  SetDisplayMode(machine_->FunctionDevice(), 20);
  const auto mode = adapter_.DecodeVideoMode();
  ASSERT_TRUE(mode.has_value());
  // Within 1 kHz of 65 MHz. At 60 frames a second that is about 1,083,333 pixel periods a frame,
  // against 1024 * 768 = 786,432 visible ones; the rest is blanking.
  EXPECT_NEAR(mode->pixelClockHz, 65e6, 1e3);
  EXPECT_NEAR(mode->frameRateHz, 60.00, 0.01);
  EXPECT_EQ(adapter_.Register(kRegDisplayControl), kDisplayScanning);
  const emu::Image picture = adapter_.ScanOut();
  EXPECT_EQ(picture.width, 1024u);
  EXPECT_EQ(picture.height, 768u);
  // The test draws nothing, so the picture must be all zero. all_of also holds for an empty
  // picture, so this check means something only together with the size checks above.
  EXPECT_TRUE(std::all_of(picture.rgb.begin(), picture.rgb.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(adapter_.GetCounters().protocolErrors, 0u);
}

TEST_F(BringUpTest, SleepAndWakeRestoreTheAdapter) {
  // Repeated so that a wake which left something undone can show in the next cycle.
  for (int cycle = 0; cycle < 3; ++cycle) {
    EXPECT_TRUE(machine_->Power().SetSystemPower(plat::kPowerSystemSleeping3).completed);
    EXPECT_EQ(extension_->DevicePowerState, plat::kPowerDeviceD3);
    EXPECT_TRUE(machine_->Power().SetSystemPower(plat::kPowerSystemWorking).completed);
    EXPECT_EQ(extension_->DevicePowerState, plat::kPowerDeviceD0);
  }
  EXPECT_FALSE(extension_->DeviceGone);
  EXPECT_EQ(adapter_.DataPipeTimeout(), 0x7FFFFFFFu);
  SetDisplayMode(machine_->FunctionDevice(), 16);
  const auto mode = adapter_.DecodeVideoMode();
  ASSERT_TRUE(mode.has_value());
  EXPECT_NEAR(mode->pixelClockHz, 65e6, 1e3);
}

TEST_F(BringUpTest, StopAndStartAgainWorksAsTheFirstStart) {
  for (int cycle = 0; cycle < 3; ++cycle) {
    // An assertion, so Start is not sent to a device whose stop never completed.
    ASSERT_TRUE(machine_->Stop().completed);
    EXPECT_EQ(extension_->DeviceState, Stopped);
    ASSERT_EQ(machine_->Start().status, plat::kStatusSuccess);
    EXPECT_EQ(extension_->DeviceState, Working);
    // Only presence is checked: a restart may put the buffers at new addresses.
    EXPECT_NE(extension_->PixelStagingBuffer, nullptr);
    EXPECT_NE(extension_->SourceStagingBuffer, nullptr);
  }
  SetDisplayMode(machine_->FunctionDevice(), 22);
  EXPECT_TRUE(adapter_.DecodeVideoMode().has_value());
}

}  // namespace
}  // namespace usbdisp
