/*
 * Sends desktop pixels whose place or order on the adapter differs from the client's frame. Each
 * path works out where the changed rectangle lands, cuts it into bands of whole lines, gathers one
 * band in its final order into PixelStagingBuffer and sends it before the next band overwrites it.
 * The paths share that one buffer, so two of them must not run at once for the same extension. The
 * mirrored and flipped paths expect a rectangle already prepared, while the rotated and window
 * paths clip and widen their own.
 */
#include "update/transformed_send.h"

#include "device/min_max.h"
#include "device/shared_field.h"
#include "public/pixel_formats.h"
#include "transport/pixel_rectangle.h"
#include "update/desktop_frame.h"
#include "update/frame_send.h"
#include "update/pixel_gather.h"
#include "update/rectangle_preparation.h"

namespace usbdisp {

namespace {

constexpr std::uint32_t kMirrorLeftRight = 2;
constexpr std::uint32_t kMirrorTopBottom = 3;
constexpr std::uint32_t kLowestPixelFormat = 1;
constexpr std::uint32_t kHighestPixelFormat = 7;

PixelRectangle AsPixelRectangle(const UpdateRectangle& r) { return {r.Left, r.Top, r.Right, r.Bottom}; }

std::uint32_t StagedBytes(std::int32_t width, std::int32_t lines, std::uint32_t bytesPerPixel) {
  return static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(lines) * bytesPerPixel;
}

// Lines of w pixels of S bytes that one band holds.
std::int32_t BandFor(std::int32_t width, std::uint32_t bytesPerPixel) {
  return LinesPerBand(static_cast<std::uint64_t>(width) * bytesPerPixel);
}

}  // namespace

void SendRotatedRectangle(DeviceExtension* extension, const UpdateRectangle& rectangle) {
  // Read once, so that mapping and gathering use the same turn even if the field changes
  // meanwhile. The range test covers a change since the caller looked.
  const std::uint32_t rotation = LoadShared(extension->Rotation);
  if (rotation < kRotateClockwise || rotation > kRotateCounterClockwise) return;
  const DesktopFrame frame = PixelFrame(extension);
  if (frame.Pixels == nullptr || frame.BytesPerPixel == 0) return;
  UpdateRectangle clipped = rectangle;
  clipped.Left = Max(clipped.Left, 0);
  clipped.Top = Max(clipped.Top, 0);
  if (static_cast<std::uint32_t>(clipped.Right) > extension->VisibleWidth) clipped.Right = frame.Width;
  if (static_cast<std::uint32_t>(clipped.Bottom) > extension->VisibleHeight) clipped.Bottom = frame.Height;
  // A rectangle wholly beyond an edge turns inside out when clipped: on a desktop 1920 wide, 2000
  // to 2100 becomes 2000 to 1920, a width of -80, and ends here.
  if (WidthOf(clipped) <= 0 || HeightOf(clipped) <= 0) return;
  const PixelRectangle mapped = MapRectangleToDevice(AsPixelRectangle(clipped), frame.Width, frame.Height, rotation);
  UpdateRectangle picture = {mapped.Left, mapped.Top, mapped.Right, mapped.Bottom};
  WidenRectangle(&picture);
  const std::int32_t width = WidthOf(picture);
  const std::int32_t band = BandFor(width, frame.BytesPerPixel);
  // A band of 0 lines would never advance top, so the loop is skipped then.
  for (std::int32_t top = picture.Top; band > 0 && top < picture.Bottom; top += band) {
    const std::int32_t lines = Min(band, picture.Bottom - top);
    if (!GatherRotated(extension->PixelStagingBuffer, kStagingBufferSize, frame.View(),
                       {picture.Left, top, picture.Right, top + lines}, rotation)) {
      return;
    }
    SendFrameRectangle(extension, width, lines, picture.Left, top, extension->PixelStagingBuffer,
                       StagedBytes(width, lines, frame.BytesPerPixel), extension->PixelFormat,
                       extension->BitsPerPixel);
  }
}

// Stops at the first band that cannot be gathered, with the earlier bands already sent, and
// returns true in that case too.
bool SendMirroredRectangle(DeviceExtension* extension, const UpdateRectangle& rectangle) {
  const DesktopFrame frame = PixelFrame(extension);
  const std::int32_t width = WidthOf(rectangle);
  const std::int32_t band = BandFor(width, frame.BytesPerPixel);
  for (std::int32_t top = rectangle.Top; frame.Pixels != nullptr && band > 0 && top < rectangle.Bottom;
       top += band) {
    const std::int32_t lines = Min(band, rectangle.Bottom - top);
    if (!GatherMirrored(extension->PixelStagingBuffer, kStagingBufferSize, frame.View(),
                        {rectangle.Left, top, rectangle.Right, top + lines})) {
      break;
    }
    // The right edge becomes the left one: in a frame 1920 wide, columns 100 to 132 land at 1920 -
    // 132 = 1788 and end at 1820. Lines keep their place.
    SendFrameRectangle(extension, width, lines, frame.Width - rectangle.Right, top, extension->PixelStagingBuffer,
                       StagedBytes(width, lines, frame.BytesPerPixel), extension->PixelFormat,
                       extension->SourceBitsPerPixel);
  }
  return true;
}

bool SendFlippedRectangle(DeviceExtension* extension, const UpdateRectangle& rectangle) {
  const DesktopFrame frame = PixelFrame(extension);
  const std::int32_t width = WidthOf(rectangle);
  const std::int32_t height = HeightOf(rectangle);
  const std::int32_t band = BandFor(width, frame.BytesPerPixel);
  // Band k0 shows frame lines bottom - 1 - k0 downwards, from picture line
  // H - bottom + k0.
  for (std::int32_t k0 = 0; frame.Pixels != nullptr && band > 0 && k0 < height; k0 += band) {
    const std::int32_t lines = Min(band, height - k0);
    const std::int32_t frameBottom = rectangle.Bottom - k0;
    if (!GatherFlipped(extension->PixelStagingBuffer, kStagingBufferSize, frame.View(),
                       {rectangle.Left, frameBottom - lines, rectangle.Right, frameBottom})) {
      break;
    }
    SendFrameRectangle(extension, width, lines, rectangle.Left, frame.Height - rectangle.Bottom + k0,
                       extension->PixelStagingBuffer, StagedBytes(width, lines, frame.BytesPerPixel),
                       extension->PixelFormat, extension->SourceBitsPerPixel);
  }
  return true;
}

namespace {

// Steps 2 to 5 of the window path: cut to the window and widen from the
// window's edges. False when nothing is left.
bool CutToWindow(const UpdateRectangle& window, UpdateRectangle* r) {
  if (r->Left >= window.Right || r->Right <= window.Left || r->Top >= window.Bottom || r->Bottom <= window.Top) {
    return false;
  }
  r->Left = Max(r->Left, window.Left);
  r->Right = Min(r->Right, window.Right);
  r->Top = Max(r->Top, window.Top);
  r->Bottom = Min(r->Bottom, window.Bottom);
  if (r->Left >= r->Right || r->Top >= r->Bottom) return false;
  if (WidthOf(*r) < kMinimumSendWidth) {
    // Close to the window's left edge the rectangle grows rightwards, since growing left could
    // leave the window. Farther in, Left moves back by less than the minimum and stays inside.
    if (r->Left - window.Left <= kMinimumSendWidth) {
      r->Right = r->Left + kMinimumSendWidth;
    } else {
      r->Left = r->Right - kMinimumSendWidth;
    }
  }
  const std::int32_t remainder = WidthOf(*r) % kSendWidthMultiple;
  if (remainder != 0) {
    const std::int32_t grow = kSendWidthMultiple - remainder;
    // Left is never left of the window here, so the unsigned difference is its true distance. If
    // the multiple were 8, a width of 13 would need 3 more: at distance 2, Left moves to the
    // window's edge and Right takes the last 1; at distance 3 or more, Left takes all 3.
    if (static_cast<std::uint32_t>(r->Left - window.Left) < static_cast<std::uint32_t>(grow)) {
      r->Right += (window.Left - r->Left) + grow;
      r->Left = window.Left;
    } else {
      r->Left -= grow;
    }
  }
  // A single line gets a neighbour, taken from above unless the line lies within one line of the
  // window's top.
  if (HeightOf(*r) <= 1) {
    if (r->Top - window.Top <= 1) {
      ++r->Bottom;
    } else {
      --r->Top;
    }
  }
  return true;
}

}  // namespace

bool SendWindowRectangle(DeviceExtension* extension, const UpdateRectangle& window, const UpdateRectangle& rectangle) {
  UpdateRectangle r = rectangle;
  if (!CutToWindow(window, &r)) return false;
  const std::uint32_t pixelFormat = extension->PixelFormat;
  if (pixelFormat < kLowestPixelFormat || pixelFormat > kHighestPixelFormat) return false;
  // Read once: the frame layout chosen below and the gathering branch in the loop must agree on
  // the mode.
  const std::uint32_t mirror = LoadShared(extension->MirrorMode);
  // The mirrored window gathers pixel by pixel from the S-byte frame; the
  // others copy whole lines of B-byte pixels.
  const DesktopFrame frame = mirror == kMirrorLeftRight ? PixelFrame(extension) : PlainFrame(extension);
  if (frame.Pixels == nullptr || frame.BytesPerPixel == 0) return false;
  const auto ox = static_cast<std::int32_t>(extension->CenterOffsetX);
  const auto oy = static_cast<std::int32_t>(extension->CenterOffsetY);
  const auto modeWidth = static_cast<std::int32_t>(extension->ModeWidth);
  const auto modeHeight = static_cast<std::int32_t>(extension->ModeHeight);
  const std::int32_t width = WidthOf(r);
  const std::int32_t height = HeightOf(r);
  const std::uint32_t bytesPerPixel = extension->BitsPerPixel / 8;
  // Frame pixels and sent pixels can differ in size. The larger one sizes the band, so that both
  // the staged lines and the byte count sent fit the buffer.
  const std::int32_t band = BandFor(width, frame.BytesPerPixel > bytesPerPixel ? frame.BytesPerPixel : bytesPerPixel);
  std::uint8_t* staging = extension->PixelStagingBuffer;
  // A band of 0 makes the result false and keeps the loop from running without progress.
  bool sent = band > 0;
  for (std::int32_t k0 = 0; sent && k0 < height; k0 += band) {
    const std::int32_t lines = Min(band, height - k0);
    std::int32_t x = r.Left - window.Left + ox;
    std::int32_t y = r.Top - window.Top + oy + k0;
    if (mirror == kMirrorLeftRight) {
      // Mirrored within the mode: the window's right part shows on the left.
      x = modeWidth - ox - (r.Right - window.Left);
      sent = GatherMirrored(staging, kStagingBufferSize, frame.View(), {r.Left, r.Top + k0, r.Right, r.Top + k0 + lines});
    } else if (mirror == kMirrorTopBottom) {
      const std::int32_t frameBottom = r.Bottom - k0;
      y = modeHeight - oy - (r.Bottom - window.Top) + k0;
      sent = GatherFlipped(staging, kStagingBufferSize, frame.View(), {r.Left, frameBottom - lines, r.Right, frameBottom});
    } else {
      for (std::int32_t i = 0; i < lines; ++i) {
        CopyFrameLine(staging + static_cast<std::size_t>(i) * width * frame.BytesPerPixel, frame, r.Left,
                      r.Top + k0 + i, width);
      }
    }
    if (!sent) break;
    const std::uint32_t bytes = StagedBytes(width, lines, bytesPerPixel);
    // A failed send ends the loop, so true means that all bands were gathered and sent.
    sent = SendRectangle(extension,
                         UnscaledRectangle(FrameAddress(extension->ModeWidth, static_cast<std::uint32_t>(x),
                                                        static_cast<std::uint32_t>(y)),
                                           static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(lines),
                                           PixelFormatCode(pixelFormat), bytes),
                         staging);
  }
  return sent;
}

}  // namespace usbdisp
