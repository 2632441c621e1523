// Desktops that do not reach the adapter unchanged: turned by quarter
// turns, mirrored left-right, flipped top-bottom, or a window of the
// desktop centred on a larger mode. Every path stages in bands that fit the
// PixelStagingBuffer and reads nothing outside the client's frame.
//
// Each returns false when the frame cannot be read, a band cannot be
// staged, or a band did not arrive whole (the bands after it are not
// sent); true otherwise, also when nothing of the rectangle shows.
#pragma once
#include "device/device_extension.h"

namespace usbdisp {

// With Rotation 1 to 3: the rectangle's place in the turned picture,
// widened, its pixels gathered in turned order.
[[nodiscard]] bool SendRotatedRectangle(DeviceExtension* extension, const UpdateRectangle& rectangle);

// A prepared rectangle mirrored left-right or flipped top-bottom.
[[nodiscard]] bool SendMirroredRectangle(DeviceExtension* extension, const UpdateRectangle& rectangle);
[[nodiscard]] bool SendFlippedRectangle(DeviceExtension* extension, const UpdateRectangle& rectangle);

// The part of the rectangle inside the source window, placed at the centre
// offsets (taken with the window, under one hold of UpdateQueueLock);
// MirrorMode 2 and 3 mirror or flip it within the mode. Only what fits the
// mode from the offsets is shown.
[[nodiscard]] bool SendWindowRectangle(DeviceExtension* extension, const UpdateRectangle& window,
                                       std::uint32_t offsetX, std::uint32_t offsetY, const UpdateRectangle& rectangle);

}  // namespace usbdisp
