/*
 * Sends a desktop rectangle unscaled, band by band. SendPlainRectangle takes one snapshot of the
 * frame, stages each band as converted or copied lines, and passes it to SendFrameRectangle for
 * the transfer. Every band reuses PixelStagingBuffer from its start, so one band must be sent
 * before the next is staged.
 */
#include "update/frame_send.h"

#include "device/io_count.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "public/pixel_formats.h"
#include "transport/pixel_rectangle.h"
#include "update/desktop_frame.h"
#include "update/pixel_convert.h"
#include "update/rectangle_preparation.h"

namespace usbdisp {

namespace {

constexpr std::uint32_t kBitsPerFramePixel = kFrameBytesPerPixel * 8;

// Stages lines [top, top + lines) of the rectangle as 24-bit pixels. The
// width rule can carry the frame's last line past the buffer's end: only
// the pixels inside are converted, the rest are staged black.
void StageConverted(std::uint8_t* staging, const DesktopFrame& frame, std::int32_t left, std::int32_t top,
                    std::int32_t width, std::int32_t lines) {
  const std::int32_t outStep = width * static_cast<std::int32_t>(kFrameBytesPerPixel);
  const std::size_t first = static_cast<std::size_t>(top) * static_cast<std::size_t>(frame.Pitch) +
                            static_cast<std::size_t>(left) * frame.BytesPerPixel;
  const std::size_t lastStart = first + static_cast<std::size_t>(lines - 1) * static_cast<std::size_t>(frame.Pitch);
  // Whole pixels left in the buffer from the last line's start. In a 100 x 50 frame with a
  // 400-byte pitch, 4 pixels from (98, 49) start at byte 19992 of 20000, so 2 are converted and 2
  // staged black.
  const std::size_t inside = lastStart < frame.Size() ? (frame.Size() - lastStart) / frame.BytesPerPixel : 0;
  const std::int32_t lastWidth = inside < static_cast<std::size_t>(width) ? static_cast<std::int32_t>(inside) : width;
  // Earlier lines can be read at full width, because pixels past their right edge run on into the
  // next line. The caller passes at least one line; with exactly one, this call converts none.
  Convert32To24(staging, frame.Pixels + first, outStep, frame.Pitch, width, lines - 1);
  std::uint8_t* last = staging + static_cast<std::size_t>(lines - 1) * static_cast<std::size_t>(outStep);
  Convert32To24(last, frame.Pixels + lastStart, outStep, frame.Pitch, lastWidth, 1);
  // The staging buffer still holds earlier pixels, so the unconverted tail has to be cleared or
  // they would be sent.
  plat::ZeroMemory(last + static_cast<std::size_t>(lastWidth) * kFrameBytesPerPixel,
                   static_cast<std::size_t>(width - lastWidth) * kFrameBytesPerPixel);
}

void StageCopied(std::uint8_t* staging, const DesktopFrame& frame, std::int32_t left, std::int32_t top,
                 std::int32_t width, std::int32_t lines) {
  const std::size_t lineBytes = static_cast<std::size_t>(width) * frame.BytesPerPixel;
  // No special last line is needed here, since CopyFrameLine clips each line itself.
  for (std::int32_t i = 0; i < lines; ++i) CopyFrameLine(staging + i * lineBytes, frame, left, top + i, width);
}

}  // namespace

// A rectangle skipped for the device state or the interrupt level looks the same to the caller as
// one that was sent.
void SendFrameRectangle(DeviceExtension* extension, std::int32_t width, std::int32_t height, std::int32_t x,
                        std::int32_t y, const void* pixels, std::uint32_t byteCount, std::uint32_t pixelType,
                        std::uint32_t bitsPerPixel) {
  (void)bitsPerPixel;  // the adapter's code follows from the pixel type alone
  if (!IsWorking(extension)) return;
  IoIncrement(extension);
  if (plat::CurrentIrql() == plat::Irql::Passive) {
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    SendPixelRectangle(extension, w, h, w, h, pixelType, static_cast<std::uint32_t>(x),
                       static_cast<std::uint32_t>(y), extension->ModeWidth * kFrameBytesPerPixel, kScaleOneToOne,
                       kScaleOneToOne, pixels, byteCount);
  }
  IoDecrement(extension);
}

void SendPlainRectangle(DeviceExtension* extension, const UpdateRectangle& rectangle) {
  const DesktopFrame frame = PlainFrame(extension);
  // A depth below 8 bits gives 0 bytes per pixel and is not sent.
  if (frame.Pixels == nullptr || frame.BytesPerPixel == 0) return;
  const bool convert = extension->PixelFormat == kPixelFormat32Bit;
  const std::int32_t width = WidthOf(rectangle);
  const std::uint32_t outBytes = convert ? kFrameBytesPerPixel : frame.BytesPerPixel;
  const std::int32_t band = LinesPerBand(static_cast<std::uint64_t>(width) * outBytes);
  std::uint8_t* staging = extension->PixelStagingBuffer;
  // A zero or negative width makes band 0 and the loop does not run. At 3840 pixels of 3 bytes a
  // band is 728 lines, so 2160 lines go out as 728, 728 and 704.
  for (std::int32_t top = rectangle.Top; band > 0 && top < rectangle.Bottom; top += band) {
    const std::int32_t lines = rectangle.Bottom - top < band ? rectangle.Bottom - top : band;
    if (convert) {
      StageConverted(staging, frame, rectangle.Left, top, width, lines);
    } else {
      StageCopied(staging, frame, rectangle.Left, top, width, lines);
    }
    const auto bytes = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(lines) * outBytes;
    if (convert) {
      // The staged pixels are now 24-bit, so the header must name that format and not the frame's
      // own.
      SendFrameRectangle(extension, width, lines, rectangle.Left, top, staging, bytes, kPixelFormat24Bit,
                         kBitsPerFramePixel);
    } else {
      SendFrameRectangle(extension, width, lines, rectangle.Left, top, staging, bytes, extension->PixelFormat,
                         extension->BitsPerPixel);
    }
  }
}

}  // namespace usbdisp
