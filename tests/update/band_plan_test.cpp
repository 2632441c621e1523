/*
 * Checks how a rectangle is cut into bands of whole lines, using callbacks that record each band
 * instead of sending it. ForEachBand is driven by a table of rectangles, line sizes and
 * capacities, and then by a callback that fails part way. ForEachPlacedBand also reads the mode's
 * size from a device extension, so its fixture fills in just those two fields and needs no running
 * driver.
 */
#include "update/band_plan.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace usbdisp {
namespace {

struct BandCase {
  const char* name;
  UpdateRectangle rectangle;
  std::uint64_t bytesPerLine;
  std::uint64_t capacity;
  std::vector<std::pair<std::int32_t, std::int32_t>> bands;  // top, lines
  bool whole;
};

// A band takes capacity / bytesPerLine lines, rounded down: 350 / 100 gives 3, so ten lines go as
// 3, 3, 3 and 1. In the last case a line is 5472 bytes and 1533 of them fit, leaving 467. A
// rectangle without lines counts as whole, but one whose lines cannot be sent does not.
const BandCase kBands[] = {
    {"OneBandHoldsAll", {0, 10, 28, 20}, 84, 1000, {{10, 10}}, true},
    {"BandsOfWhatFitsThenTheRest", {0, 0, 4, 10}, 100, 350, {{0, 3}, {3, 3}, {6, 3}, {9, 1}}, true},
    {"ExactFit", {0, 5, 4, 9}, 10, 20, {{5, 2}, {7, 2}}, true},
    {"NoLineFitsSendsNothing", {0, 0, 4, 10}, 101, 100, {}, false},
    {"ZeroBytesPerLineSendsNothing", {0, 0, 0, 10}, 0, 100, {}, false},
    {"NoLinesIsWhole", {0, 5, 4, 5}, 10, 100, {}, true},
    {"ReachesTheSmallestAndLargestLines", {0, INT32_MIN, 4, INT32_MIN + 3}, 1, 2, {{INT32_MIN, 2}, {INT32_MIN + 2, 1}},
     true},
    {"The8MiBStagingBufferHolds1366LinesOf32Bit", {0, 0, 1366, 2000}, 1368 * 4, kStagingBufferSize,
     {{0, 1533}, {1533, 467}}, true},
};

TEST(BandPlan, LinesGoOutInBandsThatFitTheCapacity) {
  for (const BandCase& c : kBands) {
    std::vector<std::pair<std::int32_t, std::int32_t>> seen;
    const bool whole = ForEachBand(c.rectangle, c.bytesPerLine, c.capacity, [&](const Band& band) {
      seen.emplace_back(band.Top, band.Lines);
      return true;
    });
    EXPECT_EQ(seen, c.bands) << c.name;
    EXPECT_EQ(whole, c.whole) << c.name;
  }
}

TEST(BandPlan, AFailedBandEndsTheSendAndIsReported) {
  int calls = 0;
  const bool whole = ForEachBand({0, 0, 4, 10}, 100, 200, [&](const Band& band) {
    ++calls;
    // Two lines fit a band, so the tops are 0, 2 and 4; the bands at 6 and 8 must not be tried.
    return band.Top < 4;  // the third band fails
  });
  EXPECT_FALSE(whole);
  EXPECT_EQ(calls, 3);
}

class PlacedBands : public ::testing::Test {
 protected:
  void SetMode(std::uint32_t width, std::uint32_t height) {
    extension_->ModeWidth = width;
    extension_->ModeHeight = height;
  }
  std::vector<std::vector<std::int32_t>> Bands(const UpdateRectangle& picture, std::int32_t width,
                                               std::int32_t height, std::uint64_t bytesPerLine) {
    std::vector<std::vector<std::int32_t>> seen;
    EXPECT_TRUE(ForEachPlacedBand(extension_.get(), picture, width, height, bytesPerLine, [&](const PlacedBand& b) {
      // Recorded as lines, left, first line, the order of the expected lists below.
      seen.push_back({b.Lines, b.Left, b.First});
      return true;
    }));
    return seen;
  }

  std::unique_ptr<DeviceExtension> extension_ = std::make_unique<DeviceExtension>();
};

// A full-width rectangle of a 1366-wide mode, widened to 1368, sends its
// last two lines from the end of the line above, so they end with the
// frame; no band holds both kinds of line.
TEST_F(PlacedBands, TheLastTwoLinesOfAWidenedFullWidthRectangleStartOnTheLineAbove) {
  SetMode(1366, 768);
  using Lines = std::vector<std::vector<std::int32_t>>;
  EXPECT_EQ(Bands({0, 0, 1368, 768}, 1366, 768, 1368 * 3), (Lines{{766, 0, 0}, {2, 1364, 765}}));
  EXPECT_EQ(Bands({0, 700, 1368, 768}, 1366, 768, 1368 * 4), (Lines{{66, 0, 700}, {2, 1364, 765}}));
  EXPECT_EQ(Bands({0, 766, 1368, 768}, 1366, 768, 1368 * 3), (Lines{{2, 1364, 765}}));
}

TEST_F(PlacedBands, LinesInsideTheFrameOrOnASmallerPictureAreNotShifted) {
  using Lines = std::vector<std::vector<std::int32_t>>;
  SetMode(1366, 768);
  EXPECT_EQ(Bands({100, 0, 1366, 768}, 1366, 768, 1266 * 3), (Lines{{768, 100, 0}})) << "ends at the edge";
  EXPECT_EQ(Bands({0, 0, 1368, 700}, 1366, 768, 1368 * 3), (Lines{{700, 0, 0}})) << "above the last line";
  SetMode(1376, 768);
  EXPECT_EQ(Bands({0, 0, 1368, 768}, 1366, 768, 1368 * 3), (Lines{{768, 0, 0}})) << "a picture smaller than the mode";
}

}  // namespace
}  // namespace usbdisp
