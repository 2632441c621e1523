// The timing table and the two register blocks that program it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>

#include "hw/mode_catalogue.h"
#include "hw/mode_timing_program.h"
#include "hw/mode_timings.h"
#include "tests/hw/hex.h"
#include "tests/hw/timing_expectations.h"

namespace usbdisp {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::Hex;

constexpr double kReferenceMHz = 12.0;

// The result is 12 MHz x Multiplier / RefDivider x PostMultiplier / PostDivider. The double comes
// first and the chain runs left to right, so no step is an integer division. The 1024x768@60 row
// gives 12 x 13 / 12 x 5 / 1 = 65 MHz; grouping 13 / 12 as integers would give 60.
double PixelClockMHz(const ModeTiming& row) {
  return kReferenceMHz * row.Clock.Multiplier / row.Clock.RefDivider * row.Clock.PostMultiplier /
         row.Clock.PostDivider;
}
// Timing registers hold their count less one, split into two bytes. FF 03 is 0x3FF, which stands
// for 1024 pixels.
unsigned Field(std::uint8_t low, std::uint8_t high) { return (low | high << 8) + 1u; }
// Pixels per second divided by the pixels of a whole frame, blanking included. At 1024x768@60 the
// totals are 0x53F + 1 = 1344 and 0x325 + 1 = 806, so 65e6 / 1083264 is 60.00 Hz.
double FrameRateHz(const ModeTiming& row) {
  const double total = static_cast<double>(Field(row.Horizontal.TotalLow, row.Horizontal.TotalHigh)) *
                       Field(row.Vertical.TotalLow, row.Vertical.TotalHigh);
  return PixelClockMHz(row) * 1e6 / total;
}

TEST(ModeTimings, EveryRowGivesItsClockRateAndActiveArea) {
  // Without equal counts, a row added to the driver's table but not to the expectations would go
  // unchecked.
  ASSERT_EQ(std::size(testing::kTimingExpectations), kModeTimingRows);
  for (const testing::TimingExpectation& c : testing::kTimingExpectations) {
    const ModeTiming* row = FindModeTiming(c.modeNumber);
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_NEAR(PixelClockMHz(*row), c.pixelClockMHz, testing::kPixelClockToleranceMHz) << c.name;
    EXPECT_NEAR(FrameRateHz(*row), c.frameRateHz, testing::kFrameRateTolerance) << c.name;
    // The active width is the programmed one, which can exceed the width in the mode's name: the
    // 1366x768 row holds 5F 05, or 1376.
    EXPECT_EQ(Field(row->Horizontal.ActiveLow, row->Horizontal.ActiveHigh), c.activeWidth) << c.name;
    EXPECT_EQ(Field(row->Vertical.ActiveLow, row->Vertical.ActiveHigh), c.activeHeight) << c.name;
  }
}

// Timing rows and the catalogue accept exactly the same ModeNumbers, and a
// row's ModeNumbers all have the row's size.
TEST(ModeTimings, RowsCoverExactlyTheCatalogue) {
  std::set<std::uint32_t> listed;
  for (const ModeTiming& row : kModeTimings) {
    for (std::uint8_t number : row.ModeNumbers) {
      // Entries equal to kNoModeNumber fill the places of a row that serves fewer modes, so they
      // may repeat and are not counted.
      if (number == kNoModeNumber) continue;
      EXPECT_TRUE(listed.insert(number).second) << "ModeNumber " << int{number} << " in two rows";
      // Compares addresses: the lookup must return the table's own row, not an equal one.
      EXPECT_EQ(FindModeTiming(number), &row) << int{number};
    }
  }
  // The range runs past 255, so a lookup that cut the number to eight bits would show up: 256
  // would become 0 and find the 640x480@60 row.
  for (std::uint32_t number = 0; number < 300; ++number) {
    ModeGeometry geometry{};
    const bool inCatalogue = FindModeGeometry(number, &geometry);
    const ModeTiming* row = FindModeTiming(number);
    EXPECT_EQ(inCatalogue, row != nullptr) << "ModeNumber " << number;
    if (inCatalogue && row != nullptr) {
      EXPECT_EQ(geometry.VisibleWidth, row->Width) << number;
      EXPECT_EQ(geometry.VisibleHeight, row->Height) << number;
    }
  }
  EXPECT_EQ(listed.size(), 78u);
  // The filler value sits in the rows themselves, so a lookup that compared it like a real number
  // would return the first row with a free place.
  EXPECT_EQ(FindModeTiming(kNoModeNumber), nullptr);
  EXPECT_EQ(FindModeTiming(0xFFFFFFFFu), nullptr);
}

// Modes 24, 26, 27 and 28 share the 60 Hz row, 25 and 31 the 75 Hz row. The numbers are not in a
// regular pattern, so the refresh can't be worked out from odd and even.
TEST(ModeTimings, SxgaRowsFollowRefreshNotDepth) {
  EXPECT_EQ(FindModeTiming(25), FindModeTiming(31));
  EXPECT_NE(FindModeTiming(25), FindModeTiming(24));
  for (std::uint32_t number : {26u, 27u, 28u}) EXPECT_EQ(FindModeTiming(number), FindModeTiming(24)) << number;
  EXPECT_NEAR(FrameRateHz(*FindModeTiming(31)), 75.02, 0.006);
}

TEST(ProgramModeTimingBlocks, Mode20ClockAndTimingBlocksByteForByte) {
  const ModeTiming* row = FindModeTiming(20);
  ASSERT_NE(row, nullptr);
  const ClockBlock clock = BuildClockBlock(*row);
  const TimingBlock timing = BuildTimingBlock(*row);
  ASSERT_TRUE(clock.Complete());
  ASSERT_TRUE(timing.Complete());
  // The third to last byte, 00, ends the synthesiser values and 4B 07 comes last. The second byte
  // counts the bytes of the pairs: 0C is 12, six pairs of address and value.
  EXPECT_EQ(Hex(BytesOf(clock)), Hex(Bytes("04 0C 00 F3 0C F4 0D F6 01 F7 05 F5 00 4B 07")));
  EXPECT_EQ(Hex(BytesOf(timing)), Hex(Bytes("04 26 00 28 01 28 00 32 00 59 01 59 00 34 00 C4 FF C5 03 C6 9D C7 87 "
                                            "CE 3F CF 05 C8 FF C9 02 CA 1C CB 05 CC 25 CD 03 6F 03")));
}

TEST(ProgramModeTimingBlocks, DepthsOfOneRefreshSendIdenticalBlocks) {
  struct Group {
    const char* name;
    std::uint32_t numbers[4];
  };
  // Groups with fewer than four modes repeat a number to fill the array. Every number here needs a
  // timing row, because the lookup result is dereferenced directly.
  const Group groups[] = {{"1024x768@60", {16, 18, 20, 22}},
                          {"1280x1024@75", {25, 31, 25, 31}},
                          {"1400x1050", {68, 69, 71, 68}}};
  for (const Group& g : groups) {
    const auto clock = BytesOf(BuildClockBlock(*FindModeTiming(g.numbers[0])));
    const auto timing = BytesOf(BuildTimingBlock(*FindModeTiming(g.numbers[0])));
    for (std::uint32_t number : g.numbers) {
      EXPECT_EQ(BytesOf(BuildClockBlock(*FindModeTiming(number))), clock) << g.name << " " << number;
      EXPECT_EQ(BytesOf(BuildTimingBlock(*FindModeTiming(number))), timing) << g.name << " " << number;
    }
  }
}

}  // namespace
}  // namespace usbdisp
