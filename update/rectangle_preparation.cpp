/*
 * Clips a rectangle and rejects an empty one before widening, which would otherwise give it width.
 */
#include "update/rectangle_preparation.h"

namespace usbdisp {

bool PrepareRectangle(UpdateRectangle* r, std::uint32_t visibleWidth, std::uint32_t visibleHeight) {
  ClipToFrame(r, visibleWidth, visibleHeight);
  if (WidthOf(*r) <= 0 || HeightOf(*r) <= 0) return false;
  WidenRectangle(r);
  return true;
}

}  // namespace usbdisp
