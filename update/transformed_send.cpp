#include "update/transformed_send.h"

#include "device/min_max.h"
#include "device/shared_field.h"
#include "public/ioctl_codes.h"
#include "public/pixel_formats.h"
#include "update/band_plan.h"
#include "update/desktop_frame.h"
#include "update/frame_send.h"
#include "update/pixel_gather.h"
#include "update/rect_geometry.h"

namespace usbdisp {

namespace {

constexpr std::uint32_t kLowestPixelFormat = 1;
constexpr std::uint32_t kHighestPixelFormat = 7;

std::uint32_t StagedBytes(std::int32_t width, std::int32_t lines, std::uint32_t bytesPerPixel) {
  return static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(lines) * bytesPerPixel;
}

// How a picture's pixels map back to the client's frame: column px of line
// py shows frame pixel (Column(px), Row(py)). The picture is Width x Height;
// the shifts place the frame's pixels on it (the window path's offsets
// minus the window's edges; 0 for a desktop that fills the picture).
struct PictureMap {
  std::uint32_t Mirror;
  std::int32_t Width;
  std::int32_t Height;
  std::int32_t ShiftX;
  std::int32_t ShiftY;

  std::int64_t Row(std::int64_t py) const { return Mirror == kMirrorTopBottom ? Height - 1 - py - ShiftY : py - ShiftY; }
  std::int64_t Column(std::int64_t px) const {
    return Mirror == kMirrorLeftRight ? Width - 1 - px - ShiftX : px - ShiftX;
  }
  std::int32_t Step() const { return Mirror == kMirrorLeftRight ? -1 : 1; }
  // The place on the picture of a rectangle of the frame.
  UpdateRectangle Place(const UpdateRectangle& r) const {
    if (Mirror == kMirrorLeftRight) {
      return {Width - r.Right - ShiftX, r.Top + ShiftY, Width - r.Left - ShiftX, r.Bottom + ShiftY};
    }
    if (Mirror == kMirrorTopBottom) {
      return {r.Left + ShiftX, Height - r.Bottom - ShiftY, r.Right + ShiftX, Height - r.Top - ShiftY};
    }
    return {r.Left + ShiftX, r.Top + ShiftY, r.Right + ShiftX, r.Bottom + ShiftY};
  }
};

// Stages `lines` lines of the picture from pixel (px, py) on, `width`
// pixels each: what lies past the picture's right edge is the start of the
// next line, as the adapter's contiguous lines show it. Pixels outside
// `area` (a rectangle of the frame) are black.
void StagePictureLines(std::uint8_t* staging, const DesktopFrame& frame, const UpdateRectangle& area,
                       const PictureMap& map, std::int32_t px, std::int32_t py, std::int32_t width,
                       std::int32_t lines) {
  const std::size_t lineBytes = static_cast<std::size_t>(width) * frame.BytesPerPixel;
  const std::int32_t onLine = Min(width, map.Width - px);
  for (std::int32_t i = 0; i < lines; ++i) {
    std::uint8_t* line = staging + static_cast<std::size_t>(i) * lineBytes;
    GatherRun(line, frame.View(), area, map.Row(py + i), map.Column(px), map.Step(), onLine);
    GatherRun(line + static_cast<std::size_t>(onLine) * frame.BytesPerPixel, frame.View(), area, map.Row(py + i + 1),
              map.Column(0), map.Step(), width - onLine);
  }
}

// A prepared rectangle of a mirrored or flipped desktop, placed on the
// picture as `picture`, in the bands of the line plan.
bool SendReflectedRectangle(DeviceExtension* extension, const DesktopFrame& frame, std::uint32_t mirror,
                            const UpdateRectangle& picture) {
  const PictureMap map = {mirror, frame.Width, frame.Height, 0, 0};
  const UpdateRectangle whole = {0, 0, frame.Width, frame.Height};
  const std::int32_t width = WidthOf(picture);
  std::uint8_t* staging = extension->PixelStagingBuffer;
  const std::uint64_t lineBytes = static_cast<std::uint64_t>(width) * frame.BytesPerPixel;
  return ForEachPlacedBand(extension, picture, frame.Width, frame.Height, lineBytes, [&](const PlacedBand& band) {
    StagePictureLines(staging, frame, whole, map, band.Left, band.First, width, band.Lines);
    return SendFrameRectangle(extension, width, band.Lines, band.Left, band.First, staging,
                              StagedBytes(width, band.Lines, frame.BytesPerPixel), extension->PixelFormat,
                              extension->SourceBitsPerPixel);
  });
}

}  // namespace

bool SendRotatedRectangle(DeviceExtension* extension, const UpdateRectangle& rectangle) {
  const std::uint32_t rotation = LoadShared(extension->Rotation);
  if (rotation < kRotateClockwise || rotation > kRotateCounterClockwise) return false;
  const DesktopFrame frame = PixelFrame(extension);
  if (frame.Pixels == nullptr || frame.BytesPerPixel == 0) return false;
  UpdateRectangle clipped = rectangle;
  ClipToFrame(&clipped, static_cast<std::uint32_t>(frame.Width), static_cast<std::uint32_t>(frame.Height));
  if (WidthOf(clipped) <= 0 || HeightOf(clipped) <= 0) return true;
  // A turn set after the mode set leaves the desktop's sizes unturned, so
  // its picture may reach past the mode: only its part on the mode is sent.
  UpdateRectangle picture =
      Intersect(MapRectangleToDevice(clipped, frame.Width, frame.Height, rotation),
                {0, 0, LoadShared(extension->ModeWidth), LoadShared(extension->ModeHeight)});
  if (!HasArea(picture)) return true;
  WidenRectangle(&picture);
  const std::int32_t width = WidthOf(picture);
  std::uint8_t* staging = extension->PixelStagingBuffer;
  const std::uint64_t lineBytes = static_cast<std::uint64_t>(width) * frame.BytesPerPixel;
  return ForEachBand(picture, lineBytes, kStagingBufferSize, [&](const Band& band) {
    return GatherRotated(staging, kStagingBufferSize, frame.View(),
                         {picture.Left, band.Top, picture.Right, band.Top + band.Lines}, rotation) &&
           SendFrameRectangle(extension, width, band.Lines, picture.Left, band.Top, staging,
                              StagedBytes(width, band.Lines, frame.BytesPerPixel), extension->PixelFormat,
                              extension->BitsPerPixel);
  });
}

bool SendMirroredRectangle(DeviceExtension* extension, const UpdateRectangle& rectangle) {
  const DesktopFrame frame = PixelFrame(extension);
  if (frame.Pixels == nullptr || frame.BytesPerPixel == 0) return false;
  // The picture shows frame column c at W − 1 − c. A rectangle the width
  // rule carried past the frame's right edge (a frame width that is not a
  // multiple of 4) starts at the picture's left edge instead of before it;
  // its pixels past the picture's right edge are the start of the next
  // picture line, as the adapter's contiguous lines show them.
  const std::int32_t x = Max(frame.Width - rectangle.Right, 0);
  return SendReflectedRectangle(extension, frame, kMirrorLeftRight,
                                {x, rectangle.Top, x + WidthOf(rectangle), rectangle.Bottom});
}

bool SendFlippedRectangle(DeviceExtension* extension, const UpdateRectangle& rectangle) {
  const DesktopFrame frame = PixelFrame(extension);
  if (frame.Pixels == nullptr || frame.BytesPerPixel == 0) return false;
  // Picture line p shows frame line H − 1 − p.
  return SendReflectedRectangle(extension, frame, kMirrorTopBottom,
                                {rectangle.Left, frame.Height - rectangle.Bottom, rectangle.Right,
                                 frame.Height - rectangle.Top});
}

namespace {

// The part of the window that can show: inside the client's frame and,
// placed at the offsets, inside the mode. All zero when nothing can.
UpdateRectangle ShownWindow(const DeviceExtension* extension, const UpdateRectangle& window, std::int64_t offsetX,
                            std::int64_t offsetY) {
  const std::int64_t left = Max<std::int64_t>(window.Left, 0);
  const std::int64_t top = Max<std::int64_t>(window.Top, 0);
  return Intersect(window, {0, 0, Min<std::int64_t>(extension->VisibleWidth, left + (extension->ModeWidth - offsetX)),
                            Min<std::int64_t>(extension->VisibleHeight, top + (extension->ModeHeight - offsetY))});
}

}  // namespace

bool SendWindowRectangle(DeviceExtension* extension, const UpdateRectangle& window, std::uint32_t offsetX,
                         std::uint32_t offsetY, const UpdateRectangle& rectangle) {
  // The window is cut to what the mode can show from the offsets, so
  // nothing lands outside the visible frame whatever the sizes given.
  const UpdateRectangle shown = ShownWindow(extension, window, offsetX, offsetY);
  const UpdateRectangle r = Intersect(rectangle, shown);
  if (IsNoRectangle(r)) return true;
  const std::uint32_t pixelFormat = extension->PixelFormat;
  if (pixelFormat < kLowestPixelFormat || pixelFormat > kHighestPixelFormat) return false;
  const std::uint32_t mirror = LoadShared(extension->MirrorMode);
  // The mirrored window gathers from the S-byte frame; the others from
  // lines of B-byte pixels FramePitch apart.
  const DesktopFrame frame = mirror == kMirrorLeftRight ? PixelFrame(extension) : PlainFrame(extension);
  if (frame.Pixels == nullptr || frame.BytesPerPixel == 0) return false;
  // The shown window lies inside the mode, so every value here fits.
  const PictureMap map = {mirror, static_cast<std::int32_t>(extension->ModeWidth),
                          static_cast<std::int32_t>(extension->ModeHeight),
                          static_cast<std::int32_t>(offsetX) - shown.Left,
                          static_cast<std::int32_t>(offsetY) - shown.Top};
  // Widened where it shows, so that it grows into the mode rather than out
  // of it; what it gains outside the window is sent black.
  UpdateRectangle place = map.Place(r);
  WidenRectangle(&place);
  const std::int32_t width = WidthOf(place);
  const std::uint32_t bytesPerPixel = extension->BitsPerPixel / 8;
  std::uint8_t* staging = extension->PixelStagingBuffer;
  const std::uint64_t lineBytes = static_cast<std::uint64_t>(width) * Max(frame.BytesPerPixel, bytesPerPixel);
  return ForEachBand(place, lineBytes, kStagingBufferSize, [&](const Band& band) {
    StagePictureLines(staging, frame, shown, map, place.Left, band.Top, width, band.Lines);
    return SendFrameRectangle(extension, width, band.Lines, place.Left, band.Top, staging,
                              StagedBytes(width, band.Lines, bytesPerPixel), pixelFormat, extension->BitsPerPixel);
  });
}

}  // namespace usbdisp
