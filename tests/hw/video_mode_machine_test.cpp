// Every catalogue mode through the emulator: the video timing the adapter
// reads back from its registers and the picture it scans out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "hw/mode_catalogue.h"
#include "hw/mode_set.h"
#include "hw/mode_timings.h"
#include "tests/hw/hw_machine.h"
#include "tests/hw/timing_expectations.h"

namespace usbdisp {
namespace {

using testing::HwMachineTest;

// Expectations name just the first ModeNumber of a row, so other numbers are matched through the
// row they share: 20 and 16 find the same row, which leads to the 1024x768@60 entry. The caller
// passes catalogue numbers, which have a row.
const testing::TimingExpectation* ExpectationFor(std::uint32_t modeNumber) {
  const ModeTiming* row = FindModeTiming(modeNumber);
  for (const testing::TimingExpectation& e : testing::kTimingExpectations) {
    if (FindModeTiming(e.modeNumber) == row) return &e;
  }
  return nullptr;
}

TEST_F(HwMachineTest, EveryModeScansOutItsTimingInBlack) {
  // The adapter is booted once and the modes follow each other on it, so each mode set must also
  // replace what the previous mode left in the registers.
  Boot();
  int modes = 0;
  for (std::uint32_t number = 0; number < kModeNumberLimit; ++number) {
    ModeGeometry geometry{};
    // Numbers the catalogue does not know are gaps, not failures; the count at the end keeps the
    // loop from passing by skipping too much.
    if (!FindModeGeometry(number, &geometry)) continue;
    ++modes;
    const testing::TimingExpectation* expected = ExpectationFor(number);
    ASSERT_NE(expected, nullptr) << number;
    SetDisplayMode(Device(), number);

    const auto mode = adapter_->DecodeVideoMode();
    ASSERT_TRUE(mode.has_value()) << number;
    EXPECT_NEAR(mode->pixelClockHz / 1e6, expected->pixelClockMHz, testing::kPixelClockToleranceMHz)
        << expected->name << " (" << number << ")";
    EXPECT_NEAR(mode->frameRateHz, expected->frameRateHz, testing::kFrameRateTolerance)
        << expected->name << " (" << number << ")";
    // These are programmed sizes, so mode 64 is expected to scan out 1376 pixels a line, not 1366.
    EXPECT_EQ(mode->hActive, expected->activeWidth) << number;
    EXPECT_EQ(mode->vActive, expected->activeHeight) << number;

    const emu::Image picture = adapter_->ScanOut();
    EXPECT_EQ(picture.width, mode->hActive) << number;
    EXPECT_EQ(picture.height, mode->vActive) << number;
    EXPECT_TRUE(std::all_of(picture.rgb.begin(), picture.rgb.end(), [](std::uint8_t v) { return v == 0; }))
        << expected->name << " (" << number << ") is not black";
    // Checked inside the loop so that a rejected command is reported with the first mode that
    // caused it.
    EXPECT_EQ(adapter_->GetCounters().protocolErrors, 0u) << number;
  }
  EXPECT_EQ(modes, 78);
}

}  // namespace
}  // namespace usbdisp
