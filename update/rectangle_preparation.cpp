/*
 * Fits a rectangle to the sending rules in place, clipping it to the frame and rejecting an empty
 * result before widening, since widening would turn an empty rectangle into one with pixels to
 * send.
 */
#include "update/rectangle_preparation.h"

namespace usbdisp {

void WidenRectangle(UpdateRectangle* r) {
  if (WidthOf(*r) < kMinimumSendWidth) {
    if (r->Left <= kMinimumSendWidth) {
      r->Right = r->Left + kMinimumSendWidth;
    } else {
      // Growing leftwards keeps the right edge: 100 to 110 becomes 82 to 110.
      r->Left = r->Right - kMinimumSendWidth;
    }
  }
  const std::int32_t remainder = WidthOf(*r) % kSendWidthMultiple;
  if (remainder != 0) {
    const std::int32_t grow = kSendWidthMultiple - remainder;
    // Too little room on the left, so the rest goes right: 1 to 31 becomes 0 to 32.
    if (static_cast<std::uint32_t>(r->Left) < static_cast<std::uint32_t>(grow)) {
      r->Right += grow - r->Left;
      r->Left = 0;
    } else {
      r->Left -= grow;
    }
  }
  if (HeightOf(*r) == 1) {
    if (r->Top > 1) {
      --r->Top;
    } else {
      ++r->Bottom;
    }
  }
}

bool PrepareRectangle(UpdateRectangle* r, std::uint32_t visibleWidth, std::uint32_t visibleHeight) {
  if (r->Left < 0) r->Left = 0;
  if (r->Top < 0) r->Top = 0;
  if (static_cast<std::uint32_t>(r->Right) > visibleWidth) r->Right = static_cast<std::int32_t>(visibleWidth);
  if (static_cast<std::uint32_t>(r->Bottom) > visibleHeight) r->Bottom = static_cast<std::int32_t>(visibleHeight);
  if (WidthOf(*r) <= 0 || HeightOf(*r) <= 0) return false;
  WidenRectangle(r);
  return true;
}

}  // namespace usbdisp
