/*
 * Runs PrepareRectangle on update rectangles and compares the result, which it writes in place,
 * with a table. The expected rectangles are clipped to the desktop, then grown until they are at
 * least 28 wide, a multiple of four wide and at least two lines high.
 */
#include "update/rectangle_preparation.h"

#include <gtest/gtest.h>

namespace usbdisp {
namespace {

// When `sent` is false only the return value is checked, and `out` is ignored.
struct PreparationCase {
  const char* name;
  UpdateRectangle in;
  bool sent;
  UpdateRectangle out;
};

// On a 1024 x 768 desktop unless the case says otherwise.
const PreparationCase kCases[] = {
    {"WidenedRightThenALineAbove", {10, 5, 12, 6}, true, {10, 4, 38, 6}},
    {"WidenedLeftThenALineBelow", {700, 0, 721, 1}, true, {693, 0, 721, 2}},
    {"Width30NearTheLeftEdgeGrowsRight", {1, 10, 31, 20}, true, {0, 10, 32, 20}},
    {"Width30GrowsLeft", {5, 10, 35, 20}, true, {3, 10, 35, 20}},
    {"ClippedToTheDesktop", {-10, -5, 2000, 900}, true, {0, 0, 1024, 768}},
    {"EmptyAfterClippingIsDropped", {1500, 1000, 1600, 1100}, false, {}},
    {"NegativeRightClipsToTheEdgeLikeAnUnsignedValue", {10, 10, -5, 20}, true, {8, 10, 1024, 20}},
    {"AlreadyAcceptable", {100, 100, 200, 120}, true, {100, 100, 200, 120}},
};

TEST(RectanglePreparation, MatchesTheAdaptersShapeRules) {
  for (const PreparationCase& c : kCases) {
    UpdateRectangle r = c.in;
    EXPECT_EQ(PrepareRectangle(&r, 1024, 768), c.sent) << c.name;
    if (!c.sent) continue;
    EXPECT_EQ(r.Left, c.out.Left) << c.name;
    EXPECT_EQ(r.Top, c.out.Top) << c.name;
    EXPECT_EQ(r.Right, c.out.Right) << c.name;
    EXPECT_EQ(r.Bottom, c.out.Bottom) << c.name;
  }
}

// 1366 is not a multiple of four and there is no room on the left, so the right edge moves two
// pixels past the desktop.
TEST(RectanglePreparation, A1366WideDesktopCanBeCarriedPastItsRightEdge) {
  UpdateRectangle r = {0, 0, 1366, 768};
  ASSERT_TRUE(PrepareRectangle(&r, 1366, 768));
  EXPECT_EQ(r.Right, 1368);  // the senders keep their reads inside the frame
}

}  // namespace
}  // namespace usbdisp
