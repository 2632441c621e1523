// Which stretched sources reproduce a flat run exactly: the adapter takes
// source column (j x scale) >> 14 for destination pixel j (lines alike), so
// a one-colour source shows its colour everywhere as long as no destination
// pixel samples past the source. Checked for every width and height a flat
// run can have in every mode of the catalogue.
#include <gtest/gtest.h>

#include "hw/mode_catalogue.h"
#include "transport/pixel_rectangle.h"
#include "update/desktop_encoder.h"

namespace usbdisp {
namespace {

TEST(StretchSampling, TheFlatSourceCoversEveryRunOfEveryMode) {
  std::uint32_t modes = 0;
  for (std::uint32_t mode = 0; mode < kModeNumberLimit; ++mode) {
    ModeGeometry g{};
    if (!FindModeGeometry(mode, &g)) continue;
    ++modes;
    SCOPED_TRACE(mode);
    // Widths: every multiple of 4 from 28 up to the frame line, and the
    // visible and frame widths themselves.
    for (std::uint32_t w = kFlatSourceWidth; w <= g.ModeWidth + 3; ++w) {
      if (w % 4 != 0 && w != g.VisibleWidth && w != g.ModeWidth) continue;
      const std::uint16_t scale = ScaleFor(kFlatSourceWidth, w);
      ASSERT_LT(LastSampled(w, scale), kFlatSourceWidth) << "width " << w;
      ASSERT_NE(scale, 0u) << "width " << w;
    }
    for (std::uint32_t h = kFlatSourceHeight; h <= g.ModeHeight; ++h) {
      const std::uint16_t scale = ScaleFor(kFlatSourceHeight, h);
      ASSERT_LT(LastSampled(h, scale), kFlatSourceHeight) << "height " << h;
      ASSERT_NE(scale, 0u) << "height " << h;
    }
  }
  EXPECT_GT(modes, 60u);
}

// The truncated scale is what keeps the samples inside: the same ratio
// rounded up samples past a one-pixel source, and the largest mode's run
// with a source of one pixel would need no more than the truncation either.
TEST(StretchSampling, ARoundedUpScaleWouldSamplePastTheSource) {
  struct Case {
    std::uint32_t source, destination;
    std::uint16_t scale;
    std::uint32_t lastSampled;
  };
  const Case cases[] = {
      {1, 1920, ScaleFor(1, 1920), 0},  // 8: (1919 x 8) >> 14 = 0
      {1, 1920, 9, 1},                  // 16384 / 1920 rounded up: column 1 is past the source
      {28, 1920, ScaleFor(28, 1920), 27},
      {28, 1920, 239, 27},              // one above the truncation, still inside
      {2, 1200, ScaleFor(2, 1200), 1},
      {2, 1200, 28, 2},                 // 16384 x 2 / 1200 rounded up: line 2 is past
      {28, 28, ScaleFor(28, 28), 27},   // 1:1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.source << " to " << c.destination << " with " << c.scale);
    EXPECT_EQ(LastSampled(c.destination, c.scale), c.lastSampled);
  }
  EXPECT_EQ(ScaleFor(28, 28), kScaleOneToOne);
}

TEST(StretchSampling, ChangedRunsGoOutWithTheWidthRule) {
  struct Case {
    std::int32_t first, last, limit, width;
  };
  const Case cases[] = {
      {10, 11, 1024, 28},   // one pixel: the minimum
      {0, 28, 1024, 28},    // exactly the minimum
      {5, 35, 1024, 32},    // 30 rounds up to 32
      {0, 1023, 1024, 1024},
      {0, 1000, 28, 28},    // never wider than the rectangle
      {100, 133, 1024, 36},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendWidthFor(c.first, c.last, c.limit), c.width) << c.first << ".." << c.last;
  }
}

}  // namespace
}  // namespace usbdisp
