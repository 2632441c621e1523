/*
 * Stages a rectangle's lines from the client frame and sends them band by band as unscaled pixel
 * rectangles. SendPlainRectangle chooses between converting and copying once, from the desktop's
 * pixel format; ForEachPlacedBand then says which lines each band takes and where they start. All
 * bands share one staging buffer, so each is staged and sent before the next overwrites it, and
 * the first failure ends the rectangle.
 */
#include "update/frame_send.h"

#include "device/io_reference.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "public/pixel_formats.h"
#include "transport/pixel_rectangle.h"
#include "update/band_plan.h"
#include "update/desktop_frame.h"
#include "update/pixel_convert.h"

namespace usbdisp {

namespace {

constexpr std::uint32_t kBitsPerFramePixel = kFrameBytesPerPixel * 8;

// Stages lines [top, top + lines) of the rectangle as 24-bit pixels. Each
// line converts only the pixels that lie inside the frame buffer (the width
// rule can carry the last line past its end); the rest are staged black.
void StageConverted(std::uint8_t* staging, const DesktopFrame& frame, std::int32_t left, std::int32_t top,
                    std::int32_t width, std::int32_t lines) {
  const std::size_t outStep = static_cast<std::size_t>(width) * kFrameBytesPerPixel;
  const std::size_t size = frame.Size();
  const auto lineStart = [&](std::int32_t i) {
    return static_cast<std::size_t>(top + i) * static_cast<std::size_t>(frame.Pitch) +
           static_cast<std::size_t>(left) * frame.BytesPerPixel;
  };
  // The lines wholly inside the frame buffer lead; one call converts them,
  // so that the vector state is saved once, not once per line.
  const std::size_t lineBytes = static_cast<std::size_t>(width) * frame.BytesPerPixel;
  // Line starts rise with i, so counting back from the last line finds the whole ones. The start
  // is tested against size first, because the unsigned subtraction after it would wrap for a start
  // past the end.
  std::int32_t whole = lines;
  while (whole > 0 && (lineStart(whole - 1) > size || size - lineStart(whole - 1) < lineBytes)) --whole;
  if (whole > 0) {
    Convert32To24(staging, frame.Pixels + lineStart(0), static_cast<std::int32_t>(outStep), frame.Pitch, width, whole);
  }
  for (std::int32_t i = whole; i < lines; ++i) {
    const std::size_t start = lineStart(i);
    // Counts whole source pixels only. A 28-pixel line that starts 100 bytes before the end of a
    // 4-byte-per-pixel frame has 25 inside; the other 3 become 9 zero bytes.
    const std::size_t inside = start < size ? (size - start) / frame.BytesPerPixel : 0;
    const std::int32_t converted = inside < static_cast<std::size_t>(width) ? static_cast<std::int32_t>(inside) : width;
    std::uint8_t* line = staging + static_cast<std::size_t>(i) * outStep;
    if (converted > 0) {
      Convert32To24(line, frame.Pixels + start, static_cast<std::int32_t>(outStep), frame.Pitch, converted, 1);
    }
    // Without this the tail would carry bytes an earlier band left in the staging buffer.
    plat::ZeroMemory(line + static_cast<std::size_t>(converted) * kFrameBytesPerPixel,
                     static_cast<std::size_t>(width - converted) * kFrameBytesPerPixel);
  }
}

void StageCopied(std::uint8_t* staging, const DesktopFrame& frame, std::int32_t left, std::int32_t top,
                 std::int32_t width, std::int32_t lines) {
  const std::size_t lineBytes = static_cast<std::size_t>(width) * frame.BytesPerPixel;
  // Lines are packed without padding, in the same step that SendPlainRectangle counts its bytes
  // by; CopyFrameLine does the bounds check for each.
  for (std::int32_t i = 0; i < lines; ++i) CopyFrameLine(staging + i * lineBytes, frame, left, top + i, width);
}

}  // namespace

bool SendFrameRectangle(DeviceExtension* extension, std::int32_t width, std::int32_t height, std::int32_t x,
                        std::int32_t y, const void* pixels, std::uint32_t byteCount, std::uint32_t pixelType,
                        std::uint32_t bitsPerPixel) {
  (void)bitsPerPixel;  // the adapter's code follows from the pixel type alone
  // Held until the function returns, so it covers the whole transfer. Without it, or above passive
  // level, nothing is sent.
  const WorkingReference reference(extension);
  if (!reference.Held() || plat::CurrentIrql() != plat::Irql::Passive) return false;
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  // Source and destination sizes are equal to match the one-to-one scales. The line step is that
  // of the mode, not of the rectangle or its pixel type: 1366 x 3 = 4098 bytes for a 1366-pixel
  // mode.
  return SendPixelRectangle(extension, w, h, w, h, pixelType, static_cast<std::uint32_t>(x),
                            static_cast<std::uint32_t>(y), extension->ModeWidth * kFrameBytesPerPixel,
                            kScaleOneToOne, kScaleOneToOne, pixels, byteCount);
}

bool SendPlainRectangle(DeviceExtension* extension, const UpdateRectangle& rectangle) {
  const DesktopFrame frame = PlainFrame(extension);
  // StageConverted divides by BytesPerPixel, so zero must stop here.
  if (frame.Pixels == nullptr || frame.BytesPerPixel == 0) return false;
  const bool convert = extension->PixelFormat == kPixelFormat32Bit;
  const std::int32_t width = WidthOf(rectangle);
  const std::uint32_t outBytes = convert ? kFrameBytesPerPixel : frame.BytesPerPixel;
  const std::uint32_t pixelType = convert ? kPixelFormat24Bit : extension->PixelFormat;
  const std::uint32_t bitsPerPixel = convert ? kBitsPerFramePixel : extension->BitsPerPixel;
  std::uint8_t* staging = extension->PixelStagingBuffer;
  // Counted in outgoing bytes, since this decides how many lines a band may stage: 1920 converted
  // pixels take 5760 bytes, not 7680.
  const std::uint64_t lineBytes = static_cast<std::uint64_t>(width) * outBytes;
  return ForEachPlacedBand(extension, rectangle, frame.Width, frame.Height, lineBytes, [&](const PlacedBand& band) {
    if (convert) {
      StageConverted(staging, frame, band.Left, band.First, width, band.Lines);
    } else {
      StageCopied(staging, frame, band.Left, band.First, width, band.Lines);
    }
    const auto bytes = static_cast<std::uint32_t>(lineBytes) * static_cast<std::uint32_t>(band.Lines);
    return SendFrameRectangle(extension, width, band.Lines, band.Left, band.First, staging, bytes, pixelType,
                              bitsPerPixel);
  });
}

}  // namespace usbdisp
