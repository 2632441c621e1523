// Cutting a changed rectangle to a shape the adapter accepts: clipped to
// the visible frame, then widened by the adapter's width rule.
#pragma once
#include <cstdint>

#include "update/rect_geometry.h"

namespace usbdisp {

// False, with nothing to send, when nothing is left after clipping (a
// rectangle queued before a smaller mode). The width rule may carry a
// rectangle up to 3 pixels past the right edge when the frame's width is
// not a multiple of 4; the senders keep their reads inside the frame.
[[nodiscard]] bool PrepareRectangle(UpdateRectangle* r, std::uint32_t visibleWidth, std::uint32_t visibleHeight);

}  // namespace usbdisp
