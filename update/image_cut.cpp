/*
 * Samples the on-desktop part of an image pixel by pixel and sends it as one unscaled rectangle.
 * SendCutImage walks the visible places, and ImageAxis::Source turns each offset from the uncut
 * corner into a position on the turned source. MapPixelToFrame then leads back to the packed
 * picture. The pixels go from SourceStagingBuffer to PixelStagingBuffer, so the packed source must
 * be in place before the call.
 */
#include "update/image_cut.h"

#include "device/min_max.h"
#include "platform/memory.h"
#include "transport/pixel_rectangle.h"
#include "update/desktop_frame.h"
#include "update/overlay_request.h"
#include "update/pixel_gather.h"
#include "update/pixel_sampling.h"
#include "update/rect_geometry.h"

namespace usbdisp {

namespace {

constexpr std::uint32_t kScaleFractionBits = 14;

}  // namespace

std::int64_t ImageAxis::Source(std::int64_t j) const {
  // Truncates toward zero: with a ratio of 2.5, places 0 to 3 show source pixels 0, 2, 5 and 7.
  if (DriverScaled) return static_cast<std::int64_t>(static_cast<float>(j) * Ratio);
  // The product is taken in 64 bits because at factor 16384 (1.0) it would pass 32 bits from j =
  // 262144 on. j must not be negative.
  std::uint64_t staged = (static_cast<std::uint64_t>(j) * Factor) >> kScaleFractionBits;
  // Zero is tested first since Staged - 1 would wrap. With factor 8192, 50 staged pixels and Step
  // 2, place 99 gives staged pixel 49 and source pixel 98.
  if (Staged != 0 && staged > Staged - 1) staged = Staged - 1;
  return static_cast<std::int64_t>(staged) * Step;
}

void SendCutImage(DeviceExtension* extension, const UpdateRectangle& placed, const UpdateRectangle& visible,
                  const ImageAxis& columns, const ImageAxis& rows, std::uint32_t rotation, std::int32_t sourceWidth,
                  std::int32_t sourceHeight, std::uint32_t format, std::uint32_t bytesPerPixel) {
  const std::uint32_t outBytes = format == kSourceRgb32 ? kFrameBytesPerPixel : bytesPerPixel;
  const std::int32_t width = WidthOf(visible);
  const std::int32_t height = HeightOf(visible);
  // The signs are tested before the casts, which would turn a negative size into a huge one. A
  // positive source size also gives the clamps below a valid range.
  if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0 ||
      !FitsStagingBuffer(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), outBytes)) {
    return;
  }
  const std::uint8_t* packed = extension->SourceStagingBuffer;
  std::uint8_t* out = extension->PixelStagingBuffer;
  for (std::int32_t j = 0; j < height; ++j) {
    const std::int64_t row = rows.Source(static_cast<std::int64_t>(visible.Top) + j - placed.Top);
    for (std::int32_t i = 0; i < width; ++i) {
      // Counted from the uncut corner: with placed.Left at -30 and visible.Left at 0, the first
      // pixel sent is place 30.
      const std::int64_t column = columns.Source(static_cast<std::int64_t>(visible.Left) + i - placed.Left);
      std::int32_t x = static_cast<std::int32_t>(column);
      std::int32_t y = static_cast<std::int32_t>(row);
      MapPixelToFrame(x, y, sourceWidth, sourceHeight, rotation);
      // The driver-scaled branch of Source sets no upper limit, so the position is held inside the
      // packed picture here, after the turn, against the unturned sizes.
      x = Min(Max(x, 0), sourceWidth - 1);
      y = Min(Max(y, 0), sourceHeight - 1);
      const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(sourceWidth) +
                              static_cast<std::size_t>(x)) * bytesPerPixel;
      // Reading steps by bytesPerPixel but writing by outBytes, which drops the fourth byte of a
      // 32-bit pixel and leaves no gaps between lines.
      plat::CopyMemory(out, packed + at, outBytes);
      out += outBytes;
    }
  }
  std::uint8_t code = 0;
  (void)OverlayAdapterCode(format == kSourceRgb32 ? kSourceRgb24 : format, &code);  // formats 2 to 4 all have one
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  // The address comes from the visible corner, as the placed one can lie off the desktop.
  const RectangleHeader header = UnscaledRectangle(
      FrameAddress(extension->ModeWidth, static_cast<std::uint32_t>(visible.Left), static_cast<std::uint32_t>(visible.Top)),
      w, h, code, w * h * outBytes);
  (void)SendRectangle(extension, header, extension->PixelStagingBuffer);  // as SendImage, it reports nothing
}

}  // namespace usbdisp
