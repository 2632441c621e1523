// Encoded desktop sends: a prepared rectangle of a 32-bit desktop is
// compared with the shadow of the adapter's frame, and only boxes of changed
// lines go out; with stretching, runs of lines of one colour go out as a
// small source that the adapter stretches over them.
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "update/rect_geometry.h"

namespace usbdisp {

// A box pays for itself when it saves more than this many pixel bytes: its
// 21-byte header and its two bulk transfers cost about as much bus time,
// and each rectangle costs the worker a round of the send path.
constexpr std::int64_t kNewRectangleCostBytes = 512;

// The source of a stretched flat run: itself as wide and as tall as the
// width rule asks of any rectangle.
constexpr std::uint32_t kFlatSourceWidth = 28;
constexpr std::uint32_t kFlatSourceHeight = 2;

// The last source column (or line) the adapter samples when it stretches
// `source` pixels over `destination` with the header's 2.14 scale: it takes
// (i x scale) >> 14 for destination pixel i.
constexpr std::uint32_t LastSampled(std::uint32_t destination, std::uint16_t scale) {
  return destination == 0 ? 0 : static_cast<std::uint32_t>((std::uint64_t{destination - 1} * scale) >> 14);
}

// The width a changed run [first, last) is sent with: a multiple of 4, at
// least 28, at most the rectangle's width.
constexpr std::int32_t SendWidthFor(std::int32_t first, std::int32_t last, std::int32_t limit) {
  const std::int32_t rounded = (last - first + kSendWidthMultiple - 1) / kSendWidthMultiple * kSendWidthMultiple;
  const std::int32_t width = rounded < kMinimumSendWidth ? kMinimumSendWidth : rounded;
  return width < limit ? width : limit;
}

// Whether the desktop and rectangle can be encoded: a 32-bit desktop, the
// rectangle inside the visible frame, and the frame inside the mode.
bool CanEncode(const DeviceExtension* extension, const UpdateRectangle& prepared);

// Sends a prepared rectangle as the encoding asks (kUpdateEncodingSkip or
// kUpdateEncodingStretch). True when every box that needed sending arrived
// whole; a failure leaves the shadow invalid, so the next send is whole.
[[nodiscard]] bool SendEncodedRectangle(DeviceExtension* extension, const UpdateRectangle& prepared,
                                        std::uint32_t encoding);

}  // namespace usbdisp
