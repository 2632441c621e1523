// Cutting a changed rectangle to a shape the adapter accepts: at least 28
// pixels wide, a multiple of 4 pixels wide and at least 2 lines high.
#pragma once
#include <cstdint>

#include "public/client_records.h"

namespace usbdisp {

constexpr std::int32_t kMinimumSendWidth = 28;
constexpr std::int32_t kSendWidthMultiple = 4;

// Widens (steps 2 to 4 of the preparation) without clipping first.
void WidenRectangle(UpdateRectangle* r);

// Clips to the visible frame, then widens. False, with nothing to send, when
// nothing is left after clipping (a rectangle queued before a smaller mode).
// The width rule may carry a rectangle up to 3 pixels past the right edge
// when the frame's width is not a multiple of 4; the senders keep their
// reads inside the frame.
bool PrepareRectangle(UpdateRectangle* r, std::uint32_t visibleWidth, std::uint32_t visibleHeight);

// Differences of any two edges, taken modulo 2^32 so that extreme values
// from a client wrap instead of overflowing; callers treat a result of 0 or
// less as empty, or take it as an unsigned size.
constexpr std::int32_t Difference(std::int32_t to, std::int32_t from) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from));
}
constexpr std::int32_t WidthOf(const UpdateRectangle& r) { return Difference(r.Right, r.Left); }
constexpr std::int32_t HeightOf(const UpdateRectangle& r) { return Difference(r.Bottom, r.Top); }

}  // namespace usbdisp
