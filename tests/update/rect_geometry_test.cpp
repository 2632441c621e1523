/*
 * Checks rectangle arithmetic on half-open rectangles, whose right and bottom edges lie just
 * outside the area. Most tests walk a table of named rows and print the row's name on a mismatch,
 * so a new case needs only a new row. The functions that change a rectangle in place get a fresh
 * copy of the table's input. A closing sweep chains clipping and then widening over many positions
 * and widths, checking rules instead of fixed results.
 */
#include "update/rect_geometry.h"

#include <gtest/gtest.h>

#include <climits>

namespace usbdisp {
namespace {

constexpr std::int32_t kMin = INT32_MIN;
constexpr std::int32_t kMax = INT32_MAX;
// An empty intersection must equal this exact value, not just any rectangle without area:
// neighbours meeting at x = 10 give {0, 0, 0, 0}, not {10, 0, 10, 10}.
constexpr UpdateRectangle kNone = {0, 0, 0, 0};

struct PairCase {
  const char* name;
  UpdateRectangle a;
  UpdateRectangle b;
  UpdateRectangle intersection;
  // A shared edge or corner is enough: a right edge of 10 touches a left edge of 10, but not one
  // of 11.
  bool touches;
  // The smallest rectangle around both, including any gap or corner that belongs to neither.
  UpdateRectangle bounds;  // Union
};

const PairCase kPairs[] = {
    {"Overlapping", {10, 10, 50, 40}, {30, 20, 80, 90}, {30, 20, 50, 40}, true, {10, 10, 80, 90}},
    {"Nested", {0, 0, 100, 100}, {10, 20, 30, 40}, {10, 20, 30, 40}, true, {0, 0, 100, 100}},
    {"SideBySideTouchButShareNoPixel", {0, 0, 10, 10}, {10, 0, 20, 10}, kNone, true, {0, 0, 20, 10}},
    {"CornersMeet", {0, 0, 10, 10}, {10, 10, 20, 20}, kNone, true, {0, 0, 20, 20}},
    {"OneColumnApart", {0, 0, 10, 10}, {11, 0, 20, 10}, kNone, false, {0, 0, 20, 10}},
    {"Below", {0, 0, 10, 10}, {0, 12, 10, 20}, kNone, false, {0, 0, 10, 20}},
    {"NegativeEdges", {-50, -50, -10, -10}, {-20, -30, 5, 5}, {-20, -30, -10, -10}, true, {-50, -50, 5, 5}},
    {"ExtremeValues", {kMin, kMin, kMax, kMax}, {-1, -1, 1, 1}, {-1, -1, 1, 1}, true, {kMin, kMin, kMax, kMax}},
};

TEST(RectGeometry, PairsIntersectTouchAndUniteEdgeByEdge) {
  for (const PairCase& c : kPairs) {
    EXPECT_EQ(Intersect(c.a, c.b), c.intersection) << c.name;
    EXPECT_EQ(Intersect(c.b, c.a), c.intersection) << c.name;
    // Overlapping needs a shared pixel, so rows that merely touch must give false here and true
    // for Touches.
    EXPECT_EQ(Overlaps(c.a, c.b), !IsNoRectangle(c.intersection)) << c.name;
    EXPECT_EQ(Touches(c.a, c.b), c.touches) << c.name;
    EXPECT_EQ(Touches(c.b, c.a), c.touches) << c.name;
    EXPECT_EQ(Union(c.a, c.b), c.bounds) << c.name;
  }
}

// Places made of an origin and an unsigned size reach past 32 bits before
// they are cut; the cut must come back inside the bounds.
TEST(RectGeometry, WideCutsComeBackInsideTheirBounds) {
  const WideRectangle mode = {0, 0, 1366, 768};
  // The right edge is 4294967290, which would become -6 if narrowed to 32 bits before the cut and
  // leave nothing of the rectangle.
  EXPECT_EQ(Intersect({-5, 700, -5 + std::int64_t{0xFFFFFFFF}, 700 + 100}, mode), (UpdateRectangle{0, 700, 1366, 768}));
  EXPECT_EQ(Intersect({std::int64_t{kMax} + 10, 0, std::int64_t{kMax} + 20, 10}, mode), kNone);
  // Narrowed first, this left edge would wrap to 2147483638 and land right of the right edge.
  EXPECT_EQ(Intersect({std::int64_t{kMin} - 10, 0, 5, 10}, mode), (UpdateRectangle{0, 0, 5, 10}));
  EXPECT_EQ(Intersect({100, 100, 100, 200}, mode), kNone) << "empty";
  EXPECT_EQ(Intersect({200, 100, 100, 200}, mode), kNone) << "reversed";
}

TEST(RectGeometry, SizesWrapModulo32BitsInsteadOfOverflowing) {
  EXPECT_EQ(WidthOf({10, 0, 38, 1}), 28);
  EXPECT_EQ(HeightOf({0, -5, 1, 5}), 10);
  // The true width is 2^32 - 1, whose 32 bits read as -1 when signed.
  EXPECT_EQ(WidthOf({kMin, 0, kMax, 1}), -1);
  EXPECT_EQ(static_cast<std::uint32_t>(WidthOf({kMin, 0, kMax, 1})), 0xFFFFFFFFu);
  EXPECT_EQ(HeightOf({0, kMax, 1, kMin}), 1);
  EXPECT_EQ(Sum(kMax, 1), kMin);
  EXPECT_FALSE(HasArea({5, 5, 5, 10}));
  // The wrapped width here is 1, and in the next check -1, so the sign of WidthOf cannot decide
  // whether there is area; the edges themselves must be compared.
  EXPECT_FALSE(HasArea({kMax, 0, kMin, 1}));
  EXPECT_TRUE(HasArea({kMin, kMin, kMax, kMax}));
}

struct ClampCase {
  const char* name;
  UpdateRectangle in;
  bool kept;
  // Compared only when `kept` is true; the rectangle's contents after a drop are left open.
  UpdateRectangle out;
};

// On a 1024 x 768 desktop.
const ClampCase kClamps[] = {
    {"Inside", {10, 20, 30, 40}, true, {10, 20, 30, 40}},
    {"ReversedEdgesAreOrdered", {30, 40, 10, 20}, true, {10, 20, 30, 40}},
    {"PastEveryEdge", {kMin, -1, kMax, 5000}, true, {0, 0, 1024, 768}},
    {"ZeroWidthIsDropped", {10, 10, 10, 20}, false, {}},
    {"WhollyLeftOfTheDesktopIsDropped", {-30, 10, -1, 20}, false, {}},
    {"WhollyBelowIsDropped", {10, 800, 20, 900}, false, {}},
};

TEST(RectGeometry, ClampAndNormaliseKeepsOnlyAreaOnTheDesktop) {
  for (const ClampCase& c : kClamps) {
    UpdateRectangle r = c.in;
    EXPECT_EQ(ClampAndNormalise(&r, 1024, 768), c.kept) << c.name;
    if (c.kept) {
      EXPECT_EQ(r, c.out) << c.name;
    }
  }
}

// A rectangle before and after one of the shaping steps.
struct ShapeCase {
  const char* name;
  UpdateRectangle in;
  UpdateRectangle out;
};

// Taking the table by reference to an array lets N be deduced, so tables of any length fit;
// `shape` may be a function or a lambda taking a pointer.
template <typename Shape, std::size_t N>
void ExpectShapes(Shape shape, const ShapeCase (&cases)[N]) {
  for (const ShapeCase& c : cases) {
    UpdateRectangle r = c.in;
    shape(&r);
    EXPECT_EQ(r, c.out) << c.name;
  }
}

// On a 1366 x 768 frame: left and top signed, right and bottom unsigned.
const ShapeCase kClips[] = {
    {"Inside", {4, 5, 100, 200}, {4, 5, 100, 200}},
    {"NegativeLeftAndTop", {-7, -9, 100, 200}, {0, 0, 100, 200}},
    {"PastTheRightAndBottom", {1300, 700, 2000, 5000}, {1300, 700, 1366, 768}},
    {"NegativeRightCountsAsPastTheEdge", {10, 10, -5, -1}, {10, 10, 1366, 768}},
    {"Extremes", {kMin, kMin, kMax, kMax}, {0, 0, 1366, 768}},
};

TEST(RectGeometry, ClipToFrameComparesTheFarEdgesAsUnsigned) {
  // The lambda supplies the frame size. Read as unsigned, a right edge of -5 is 4294967291 and is
  // cut to 1366, while a left edge of -7 stays signed and becomes 0.
  ExpectShapes([](UpdateRectangle* r) { ClipToFrame(r, 1366, 768); }, kClips);
}

// Accepted shapes are at least 28 wide, a multiple of 4 wide and two lines high. Width 33 at left
// 100 needs 3 more columns and starts at 97; width 30 at left 1 needs 2 but has only 1 on its
// left, so it becomes 0 to 32.
const ShapeCase kWidenings[] = {
    {"NarrowNearTheOriginGrowsRight", {10, 5, 12, 7}, {10, 5, 38, 7}},
    {"NarrowAt28GrowsRight", {28, 5, 30, 7}, {28, 5, 56, 7}},
    {"NarrowAt29GrowsLeft", {29, 5, 31, 7}, {3, 5, 31, 7}},
    {"NotAMultipleOf4GrowsLeft", {100, 0, 133, 2}, {97, 0, 133, 2}},
    {"NotAMultipleOf4AtTheOriginGrowsRight", {1, 0, 31, 2}, {0, 0, 32, 2}},
    {"OneLineTakesTheLineAbove", {0, 9, 28, 10}, {0, 8, 28, 10}},
    {"OneLineAtTheTopTakesTheLineBelow", {0, 1, 28, 2}, {0, 1, 28, 3}},
    {"WholeLineOf1366IsCarriedPastTheEdge", {0, 0, 1366, 768}, {0, 0, 1368, 768}},
    {"RightEndOf1366GrowsLeft", {1340, 10, 1366, 20}, {1338, 10, 1366, 20}},
    {"AlreadyAcceptable", {100, 100, 200, 120}, {100, 100, 200, 120}},
    // Extremes wrap instead of overflowing (UBSan would stop here).
    {"ExtremeReversedEdges", {kMax, 0, kMin, 2}, {kMax - 27, 0, kMin, 2}},
    {"ExtremeRightEdge", {kMax - 10, 0, kMax, 2}, {kMax - 28, 0, kMax, 2}},
};

TEST(RectGeometry, WideningFollowsTheAdaptersWidthRule) { ExpectShapes(WidenRectangle, kWidenings); }

// Every rectangle left after clipping to a 1366-wide frame widens to an
// accepted shape, at either edge, never before the origin and at most 3
// pixels past the right edge.
TEST(RectGeometry, EveryClippedRectangleWidensToAnAcceptedShape) {
  // The two starts cover columns 0 to 39 and 1326 to 1365, taking in the change from growing right
  // to growing left between 28 and 29, and the frame's last column.
  for (const std::int32_t start : {0, 1326}) {
    for (std::int32_t x = start; x < start + 40; ++x) {
      for (std::int32_t width = 1; width < 40; ++width) {
        // A single line at the very bottom, so the second line can only come from above: top 766,
        // bottom still 768.
        UpdateRectangle r = {x, 767, x + width, 768};
        ClipToFrame(&r, 1366, 768);
        if (WidthOf(r) <= 0) continue;
        WidenRectangle(&r);
        EXPECT_GE(WidthOf(r), kMinimumSendWidth) << x << "+" << width;
        EXPECT_EQ(WidthOf(r) % kSendWidthMultiple, 0) << x << "+" << width;
        EXPECT_EQ(r.Top, 766) << x << "+" << width;
        EXPECT_EQ(r.Bottom, 768) << x << "+" << width;
        EXPECT_GE(r.Left, 0) << x << "+" << width;
        EXPECT_LE(r.Right, 1366 + 3) << x << "+" << width;
      }
    }
  }
}

}  // namespace
}  // namespace usbdisp
