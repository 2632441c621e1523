// An image whose destination reaches past the desktop: only the part on the
// desktop is sent, sampled here pixel by pixel exactly as the uncut transfer
// would have shown it there, and placed 1:1.
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

// How the uncut transfer picks source pixels along one axis: either the
// driver scales (a single-precision ratio, staged pixels shown 1:1), or the
// adapter stretches the staged pixels by the header's 2.14 factor, place j
// showing staged pixel (j × factor) >> 14, never past the last one. Step
// is the number of source pixels per staged pixel (2 for a turned image
// sent at half width).
struct ImageAxis {
  bool DriverScaled;
  float Ratio;
  std::uint32_t Factor;
  std::uint32_t Staged;
  std::int32_t Step;

  // The source pixel (of the turned source for a turned image) that place
  // j of the uncut destination shows.
  std::int64_t Source(std::int64_t j) const;
};

// The whole destination `placed` (in picture coordinates) and the part of
// it on the picture, `visible`, with the packed source (width x height
// pixels of bytesPerPixel in SourceStagingBuffer) and its format; rotation
// maps the turned source back to the packed pixels. 32-bit pixels go out as
// 24-bit ones.
void SendCutImage(DeviceExtension* extension, const UpdateRectangle& placed, const UpdateRectangle& visible,
                  const ImageAxis& columns, const ImageAxis& rows, std::uint32_t rotation, std::int32_t sourceWidth,
                  std::int32_t sourceHeight, std::uint32_t format, std::uint32_t bytesPerPixel);

}  // namespace usbdisp
