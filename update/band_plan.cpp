#include "update/band_plan.h"

namespace usbdisp {

LinePlan PlanLines(const DeviceExtension* extension, const UpdateRectangle& picture, std::int32_t pictureWidth,
                   std::int32_t pictureHeight) {
  const std::int64_t shift = static_cast<std::int64_t>(picture.Right) - pictureWidth;
  const bool fillsMode = static_cast<std::int64_t>(extension->ModeWidth) == pictureWidth &&
                         static_cast<std::int64_t>(extension->ModeHeight) == pictureHeight;
  const std::int32_t shiftedFrom = picture.Bottom - 2;
  // The shifted lines start on the line above: there must be one, and
  // their start must not move before it.
  if (shift <= 0 || shift >= pictureWidth || picture.Left >= shift || !fillsMode || picture.Bottom != pictureHeight ||
      shiftedFrom < picture.Top || shiftedFrom < 1) {
    return {picture.Bottom, 0};
  }
  return {shiftedFrom, static_cast<std::int32_t>(shift)};
}

}  // namespace usbdisp
