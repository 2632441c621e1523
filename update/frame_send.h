// The plain desktop send and SendFrameRectangle, the one routine through
// which the desktop paths send an unscaled rectangle.
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

// Sends width x height pixels at adapter pixel (x, y), unscaled, with the
// mode's line length. Nothing is sent above passive level. True only when
// the header and the pixel bytes arrived whole.
[[nodiscard]] bool SendFrameRectangle(DeviceExtension* extension, std::int32_t width, std::int32_t height,
                                      std::int32_t x, std::int32_t y, const void* pixels, std::uint32_t byteCount,
                                      std::uint32_t pixelType, std::uint32_t bitsPerPixel);

// A prepared rectangle of the desktop, unturned: 32-bit pixels go out as
// 24-bit ones, other depths as they are, in bands that fit the staging
// buffer. False when the frame cannot be read or a band did not arrive
// whole (the bands after it are not sent).
[[nodiscard]] bool SendPlainRectangle(DeviceExtension* extension, const UpdateRectangle& rectangle);

}  // namespace usbdisp
