// An overlay window reaching past the mode: the adapter writes a frame into
// the overlay buffer at the window's place, so only the window's part on
// the mode is staged, each pixel sampled as the adapter would have shown
// the whole window there, and shown 1:1.
#pragma once
#include <cstdint>

#include "update/image_cut.h"
#include "update/overlay_request.h"

namespace usbdisp {

// How a window shows its (turned) source: the staged pixel of every window
// place along each axis, and where the window's first place lies. Width and
// height are the window's sizes as sent, taken as unsigned.
struct OverlayPlacement {
  UpdateRectangle Source;
  std::int64_t Left;
  std::int64_t Top;
  std::uint32_t Width;
  std::uint32_t Height;
  ImageAxis Columns;
  ImageAxis Rows;
};

// The part of the placed window on a modeWidth x modeHeight picture; all
// zero when none.
UpdateRectangle WindowOnMode(const OverlayPlacement& placement, std::uint32_t modeWidth, std::uint32_t modeHeight);

// True when the placed window lies wholly on the mode.
[[nodiscard]] bool WindowFitsMode(const OverlayPlacement& placement, std::uint32_t modeWidth, std::uint32_t modeHeight);

// Stages `visible` (a part of the placed window) from the record's surface:
// 32-bit pixels as 24-bit ones, packed YUV pairs taking the U and V of the
// pair their second pixel was taken from. The staged width is even for
// packed YUV (the visible part's right edge moves in by one when it was
// odd). Returns the bytes per staged pixel, 0 when nothing fits.
[[nodiscard]] std::uint32_t StageOverlayCut(std::uint8_t* staging, const OverlayRecord& record, const OverlayPlacement& placement,
                              UpdateRectangle& visible, std::uint32_t rotation);

// One pixel of a frame gathered pixel by pixel: the surface pixel (x, y)
// copied to place (k, j) of a staged picture `width` pixels wide. Packed
// YUV takes the Y of the pixel and the U and V of its pair, placed as the
// YUV scaler places them.
void GatherOverlayPixel(std::uint8_t* staging, const OverlayRecord& record, std::uint32_t bytesPerPixel,
                        std::int32_t x, std::int32_t y, std::uint32_t k, std::uint32_t j, std::uint32_t width);

}  // namespace usbdisp
