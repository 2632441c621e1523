/*
 * Finds the part of an overlay window that lies on the mode and stages its pixels from the
 * client's surface. StageOverlayCut takes each visible place through the two axes to the turned
 * source, then through MapPixelToFrame to the surface, and GatherOverlayPixel copies the pixel.
 * The record's pointer, pitch and format are taken as given, so they must be checked beforehand.
 */
#include "update/overlay_cut.h"

#include "device/min_max.h"
#include "platform/memory.h"
#include "public/pixel_formats.h"
#include "update/desktop_frame.h"
#include "update/pixel_gather.h"
#include "update/rect_geometry.h"

namespace usbdisp {

UpdateRectangle WindowOnMode(const OverlayPlacement& p, std::uint32_t modeWidth, std::uint32_t modeHeight) {
  // Left and Top are 64-bit, so adding an unsigned size cannot wrap. A window at -20 of width 100
  // leaves columns 0 to 80, the right edge exclusive.
  return Intersect({p.Left, p.Top, p.Left + p.Width, p.Top + p.Height}, {0, 0, modeWidth, modeHeight});
}

bool WindowFitsMode(const OverlayPlacement& p, std::uint32_t modeWidth, std::uint32_t modeHeight) {
  // Edges are exclusive: a window at 924 of width 100 still fits a mode 1024 wide. An empty window
  // does not fit.
  return p.Width != 0 && p.Height != 0 && p.Left >= 0 && p.Top >= 0 && p.Left + p.Width <= modeWidth &&
         p.Top + p.Height <= modeHeight;
}

void GatherOverlayPixel(std::uint8_t* staging, const OverlayRecord& r, std::uint32_t bytesPerPixel, std::int32_t x,
                        std::int32_t y, std::uint32_t k, std::uint32_t j, std::uint32_t width) {
  if (r.Format == kSourceYuy2) {
    // p and q count pixels, two bytes each, and a pair shares four bytes. For p = 7 and q = 4, Y
    // goes from byte 14 to 8, U from 13 to 9 and V from 15 to 11. Place q = 5 then overwrites that
    // U and V, so the result depends on filling lines from left to right.
    const std::size_t p = std::size_t{r.Pitch / 2} * static_cast<std::size_t>(y) + static_cast<std::size_t>(x);
    const std::size_t q = std::size_t{j} * width + k;
    staging[2 * q] = r.Bits[2 * p];
    staging[4 * (q / 2) + 1] = r.Bits[4 * (p / 2) + 1];
    staging[4 * (q / 2) + 3] = r.Bits[4 * (p / 2) + 3];
    return;
  }
  // The step through the surface uses the record's own depth, while bytesPerPixel is the staged
  // size: a 32-bit pixel is stepped over as four bytes and copied as three.
  const std::uint8_t* pixel = r.Bits + std::size_t{r.Pitch} * static_cast<std::size_t>(y) +
                              static_cast<std::size_t>(x) * (r.BitsPerPixel / 8);
  plat::CopyMemory(staging + (std::size_t{j} * width + k) * bytesPerPixel, pixel, bytesPerPixel);
}

std::uint32_t StageOverlayCut(std::uint8_t* staging, const OverlayRecord& r, const OverlayPlacement& p,
                              UpdateRectangle& visible, std::uint32_t rotation) {
  // With an odd width the last pixel of a line would share its U and V with the first of the next.
  // The caller's rectangle is changed, so its size must be read after this call. A width of 1
  // becomes 0 and is refused below.
  if (r.Format == kSourceYuy2 && WidthOf(visible) % 2 != 0) --visible.Right;
  const std::int32_t width = WidthOf(visible);
  const std::int32_t height = HeightOf(visible);
  const std::int32_t sourceWidth = WidthOf(p.Source);
  const std::int32_t sourceHeight = HeightOf(p.Source);
  const std::uint32_t outBytes = r.Format == kSourceRgb32 ? kFrameBytesPerPixel : r.BitsPerPixel / 8;
  if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0 ||
      !FitsStagingBuffer(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), outBytes)) {
    return 0;
  }
  const auto surfaceWidth = static_cast<std::int32_t>(r.SurfaceWidth);
  const auto surfaceHeight = static_cast<std::int32_t>(r.SurfaceHeight);
  for (std::int32_t j = 0; j < height; ++j) {
    // Clamped in 64 bits before the narrowing cast, so a position past the source repeats its edge
    // line.
    const std::int64_t row = Min<std::int64_t>(Max<std::int64_t>(p.Rows.Source(visible.Top + j - p.Top), 0), sourceHeight - 1);
    for (std::int32_t k = 0; k < width; ++k) {
      const std::int64_t column =
          Min<std::int64_t>(Max<std::int64_t>(p.Columns.Source(visible.Left + k - p.Left), 0), sourceWidth - 1);
      std::int32_t x = p.Source.Left + static_cast<std::int32_t>(column);
      std::int32_t y = p.Source.Top + static_cast<std::int32_t>(row);
      // The turn is about the whole surface, not the source rectangle, so the rectangle's corner
      // has to be added first.
      MapPixelToFrame(x, y, surfaceWidth, surfaceHeight, rotation);
      GatherOverlayPixel(staging, r, outBytes, x, y, static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(j),
                         static_cast<std::uint32_t>(width));
    }
  }
  return outBytes;
}

}  // namespace usbdisp
