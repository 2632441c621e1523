#include "update/transformed_send.h"

#include "device/min_max.h"
#include "device/shared_field.h"
#include "public/pixel_formats.h"
#include "transport/pixel_rectangle.h"
#include "update/desktop_frame.h"
#include "update/frame_send.h"
#include "update/pixel_gather.h"
#include "update/rectangle_preparation.h"
#include "update/update_queue.h"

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
  const std::uint32_t rotation = LoadShared(extension->Rotation);
  if (rotation < kRotateClockwise || rotation > kRotateCounterClockwise) return;
  const DesktopFrame frame = PixelFrame(extension);
  if (frame.Pixels == nullptr || frame.BytesPerPixel == 0) return;
  UpdateRectangle clipped = rectangle;
  clipped.Left = Max(clipped.Left, 0);
  clipped.Top = Max(clipped.Top, 0);
  if (static_cast<std::uint32_t>(clipped.Right) > extension->VisibleWidth) clipped.Right = frame.Width;
  if (static_cast<std::uint32_t>(clipped.Bottom) > extension->VisibleHeight) clipped.Bottom = frame.Height;
  if (WidthOf(clipped) <= 0 || HeightOf(clipped) <= 0) return;
  const PixelRectangle mapped = MapRectangleToDevice(AsPixelRectangle(clipped), frame.Width, frame.Height, rotation);
  UpdateRectangle picture = {mapped.Left, mapped.Top, mapped.Right, mapped.Bottom};
  WidenRectangle(&picture);
  const std::int32_t width = WidthOf(picture);
  const std::int32_t band = BandFor(width, frame.BytesPerPixel);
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

bool SendMirroredRectangle(DeviceExtension* extension, const UpdateRectangle& rectangle) {
  const DesktopFrame frame = PixelFrame(extension);
  const std::int32_t width = WidthOf(rectangle);
  const std::int32_t band = BandFor(width, frame.BytesPerPixel);
  if (frame.Pixels == nullptr || frame.BytesPerPixel == 0 || band <= 0) return true;
  // The picture shows frame column c at W − 1 − c. A rectangle the width
  // rule carried past the frame's right edge (a frame width that is not a
  // multiple of 4) starts at the picture's left edge instead of before it;
  // its pixels past the picture's right edge are the start of the next
  // picture line, as the adapter's contiguous lines show them.
  const std::int32_t x = Max(frame.Width - rectangle.Right, 0);
  const LinePlan plan = PlanLines(extension, {x, rectangle.Top, x + width, rectangle.Bottom}, frame.Width, frame.Height);
  const PixelRectangle whole = {0, 0, frame.Width, frame.Height};
  const std::size_t lineBytes = static_cast<std::size_t>(width) * frame.BytesPerPixel;
  std::uint8_t* staging = extension->PixelStagingBuffer;
  for (std::int32_t top = rectangle.Top; top < rectangle.Bottom;) {
    const bool shifted = top >= plan.ShiftedFrom;
    const std::int32_t end = shifted ? rectangle.Bottom : plan.ShiftedFrom;
    const std::int32_t lines = Min(band, end - top);
    // A shifted line starts at the end of the picture line above.
    const std::int32_t left = shifted ? x - plan.Shift + frame.Width : x;
    const std::int32_t first = shifted ? top - 1 : top;
    const std::int32_t onLine = Min(width, frame.Width - left);
    for (std::int32_t i = 0; i < lines; ++i) {
      std::uint8_t* line = staging + static_cast<std::size_t>(i) * lineBytes;
      GatherRun(line, frame.View(), whole, first + i, frame.Width - 1 - left, -1, onLine);
      GatherRun(line + static_cast<std::size_t>(onLine) * frame.BytesPerPixel, frame.View(), whole, first + i + 1,
                frame.Width - 1, -1, width - onLine);
    }
    SendFrameRectangle(extension, width, lines, left, first, staging, StagedBytes(width, lines, frame.BytesPerPixel),
                       extension->PixelFormat, extension->SourceBitsPerPixel);
    top += lines;
  }
  return true;
}

bool SendFlippedRectangle(DeviceExtension* extension, const UpdateRectangle& rectangle) {
  const DesktopFrame frame = PixelFrame(extension);
  const std::int32_t width = WidthOf(rectangle);
  const std::int32_t band = BandFor(width, frame.BytesPerPixel);
  if (frame.Pixels == nullptr || frame.BytesPerPixel == 0 || band <= 0) return true;
  // Picture line p shows frame line H − 1 − p; pixels past the picture's
  // right edge are the start of the next picture line.
  const UpdateRectangle picture = {rectangle.Left, frame.Height - rectangle.Bottom, rectangle.Right,
                                   frame.Height - rectangle.Top};
  const LinePlan plan = PlanLines(extension, picture, frame.Width, frame.Height);
  const PixelRectangle whole = {0, 0, frame.Width, frame.Height};
  const std::size_t lineBytes = static_cast<std::size_t>(width) * frame.BytesPerPixel;
  std::uint8_t* staging = extension->PixelStagingBuffer;
  for (std::int32_t top = picture.Top; top < picture.Bottom;) {
    const bool shifted = top >= plan.ShiftedFrom;
    const std::int32_t end = shifted ? picture.Bottom : plan.ShiftedFrom;
    const std::int32_t lines = Min(band, end - top);
    const std::int32_t left = shifted ? picture.Left - plan.Shift + frame.Width : picture.Left;
    const std::int32_t first = shifted ? top - 1 : top;
    const std::int32_t onLine = Min(width, frame.Width - left);
    for (std::int32_t i = 0; i < lines; ++i) {
      std::uint8_t* line = staging + static_cast<std::size_t>(i) * lineBytes;
      GatherRun(line, frame.View(), whole, frame.Height - 1 - (first + i), left, 1, onLine);
      GatherRun(line + static_cast<std::size_t>(onLine) * frame.BytesPerPixel, frame.View(), whole,
                frame.Height - 2 - (first + i), 0, 1, width - onLine);
    }
    SendFrameRectangle(extension, width, lines, left, first, staging, StagedBytes(width, lines, frame.BytesPerPixel),
                       extension->PixelFormat, extension->SourceBitsPerPixel);
    top += lines;
  }
  return true;
}

namespace {

// The part of the window that can show: inside the client's frame and,
// placed at the offsets, inside the mode. All zero when nothing can.
UpdateRectangle ShownWindow(const DeviceExtension* extension, const UpdateRectangle& window, std::int64_t ox,
                            std::int64_t oy) {
  const std::int64_t left = Max<std::int64_t>(window.Left, 0);
  const std::int64_t top = Max<std::int64_t>(window.Top, 0);
  const std::int64_t right =
      Min(Min<std::int64_t>(window.Right, extension->VisibleWidth), left + (std::int64_t{extension->ModeWidth} - ox));
  const std::int64_t bottom =
      Min(Min<std::int64_t>(window.Bottom, extension->VisibleHeight), top + (std::int64_t{extension->ModeHeight} - oy));
  if (left >= right || top >= bottom) return {0, 0, 0, 0};
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right),
          static_cast<std::int32_t>(bottom)};
}

// How the mode's pixels map back to the client's frame in the window path:
// column px of line py shows frame pixel (column, row) below.
struct WindowMap {
  std::uint32_t Mirror;
  std::int32_t ModeWidth;
  std::int32_t ModeHeight;
  std::int32_t ShiftX;  // offset minus the window's left edge
  std::int32_t ShiftY;  // offset minus the window's top edge

  std::int64_t Row(std::int64_t py) const {
    return Mirror == kMirrorTopBottom ? ModeHeight - 1 - py - ShiftY : py - ShiftY;
  }
  std::int64_t Column(std::int64_t px) const {
    return Mirror == kMirrorLeftRight ? ModeWidth - 1 - px - ShiftX : px - ShiftX;
  }
  std::int32_t Step() const { return Mirror == kMirrorLeftRight ? -1 : 1; }
  // The place on the mode of a rectangle of the frame.
  UpdateRectangle Place(const UpdateRectangle& r) const {
    if (Mirror == kMirrorLeftRight) {
      return {ModeWidth - r.Right - ShiftX, r.Top + ShiftY, ModeWidth - r.Left - ShiftX, r.Bottom + ShiftY};
    }
    if (Mirror == kMirrorTopBottom) {
      return {r.Left + ShiftX, ModeHeight - r.Bottom - ShiftY, r.Right + ShiftX, ModeHeight - r.Top - ShiftY};
    }
    return {r.Left + ShiftX, r.Top + ShiftY, r.Right + ShiftX, r.Bottom + ShiftY};
  }
};

// Stages line py of the mode from px on, `width` pixels: what lies past the
// mode's right edge is the start of the next line, as the adapter's
// contiguous lines show it. Pixels outside the shown window are black.
void StageWindowLine(std::uint8_t* line, const DesktopFrame& frame, const UpdateRectangle& shown,
                     const WindowMap& map, std::int32_t px, std::int32_t py, std::int32_t width) {
  const PixelRectangle area = AsPixelRectangle(shown);
  const std::int32_t onLine = Min(width, map.ModeWidth - px);
  GatherRun(line, frame.View(), area, map.Row(py), map.Column(px), map.Step(), onLine);
  GatherRun(line + static_cast<std::size_t>(onLine) * frame.BytesPerPixel, frame.View(), area, map.Row(py + 1),
            map.Column(0), map.Step(), width - onLine);
}

}  // namespace

bool SendWindowRectangle(DeviceExtension* extension, const UpdateRectangle& window, std::uint32_t offsetX,
                         std::uint32_t offsetY, const UpdateRectangle& rectangle) {
  // The window is cut to what the mode can show from the offsets, so
  // nothing lands outside the visible frame whatever the sizes given.
  const UpdateRectangle shown = ShownWindow(extension, window, offsetX, offsetY);
  if (IsNoRectangle(shown)) return false;
  UpdateRectangle r = rectangle;
  if (r.Left >= shown.Right || r.Right <= shown.Left || r.Top >= shown.Bottom || r.Bottom <= shown.Top) return false;
  r.Left = Max(r.Left, shown.Left);
  r.Right = Min(r.Right, shown.Right);
  r.Top = Max(r.Top, shown.Top);
  r.Bottom = Min(r.Bottom, shown.Bottom);
  const std::uint32_t pixelFormat = extension->PixelFormat;
  if (pixelFormat < kLowestPixelFormat || pixelFormat > kHighestPixelFormat) return false;
  const std::uint32_t mirror = LoadShared(extension->MirrorMode);
  // The mirrored window gathers from the S-byte frame; the others from
  // lines of B-byte pixels FramePitch apart.
  const DesktopFrame frame = mirror == kMirrorLeftRight ? PixelFrame(extension) : PlainFrame(extension);
  if (frame.Pixels == nullptr || frame.BytesPerPixel == 0) return false;
  // The shown window lies inside the mode, so every value here fits.
  const WindowMap map = {mirror, static_cast<std::int32_t>(extension->ModeWidth),
                         static_cast<std::int32_t>(extension->ModeHeight),
                         static_cast<std::int32_t>(offsetX) - shown.Left, static_cast<std::int32_t>(offsetY) - shown.Top};
  // Widened where it shows, so that it grows into the mode rather than out
  // of it; what it gains outside the window is sent black.
  UpdateRectangle place = map.Place(r);
  WidenRectangle(&place);
  const std::int32_t width = WidthOf(place);
  const std::int32_t height = HeightOf(place);
  const std::uint32_t bytesPerPixel = extension->BitsPerPixel / 8;
  const std::int32_t band = BandFor(width, frame.BytesPerPixel > bytesPerPixel ? frame.BytesPerPixel : bytesPerPixel);
  const std::size_t lineBytes = static_cast<std::size_t>(width) * frame.BytesPerPixel;
  std::uint8_t* staging = extension->PixelStagingBuffer;
  bool sent = band > 0;
  for (std::int32_t k0 = 0; sent && k0 < height; k0 += band) {
    const std::int32_t lines = Min(band, height - k0);
    for (std::int32_t i = 0; i < lines; ++i) {
      StageWindowLine(staging + static_cast<std::size_t>(i) * lineBytes, frame, shown, map, place.Left,
                      place.Top + k0 + i, width);
    }
    const std::uint32_t bytes = StagedBytes(width, lines, bytesPerPixel);
    sent = SendRectangle(extension,
                         UnscaledRectangle(FrameAddress(extension->ModeWidth, static_cast<std::uint32_t>(place.Left),
                                                        static_cast<std::uint32_t>(place.Top + k0)),
                                           static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(lines),
                                           PixelFormatCode(pixelFormat), bytes),
                         staging);
  }
  return sent;
}

}  // namespace usbdisp
