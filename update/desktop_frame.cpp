#include "update/desktop_frame.h"

#include "device/shared_field.h"
#include "platform/memory.h"

namespace usbdisp {

DesktopFrame PlainFrame(const DeviceExtension* extension) {
  return {static_cast<const std::uint8_t*>(LoadShared(extension->ClientFrameBuffer)),
          static_cast<std::int32_t>(extension->VisibleWidth), static_cast<std::int32_t>(extension->VisibleHeight),
          extension->FramePitch, extension->BitsPerPixel / 8};
}

DesktopFrame PixelFrame(const DeviceExtension* extension) {
  const std::uint32_t bytesPerPixel = extension->SourceBitsPerPixel / 8;
  return {static_cast<const std::uint8_t*>(LoadShared(extension->ClientFrameBuffer)),
          static_cast<std::int32_t>(extension->VisibleWidth), static_cast<std::int32_t>(extension->VisibleHeight),
          static_cast<std::int32_t>(extension->VisibleWidth * bytesPerPixel), bytesPerPixel};
}

std::int32_t LinesPerBand(std::uint64_t bytesPerLine) {
  if (bytesPerLine == 0) return 0;
  return static_cast<std::int32_t>(kStagingBufferSize / bytesPerLine);
}

LinePlan PlanLines(const DeviceExtension* extension, const UpdateRectangle& picture, std::int32_t pictureWidth,
                   std::int32_t pictureHeight) {
  const std::int64_t shift = static_cast<std::int64_t>(picture.Right) - pictureWidth;
  const bool fillsMode = static_cast<std::int64_t>(extension->ModeWidth) == pictureWidth &&
                         static_cast<std::int64_t>(extension->ModeHeight) == pictureHeight;
  const std::int32_t shiftedFrom = picture.Bottom - 2;
  // The shifted lines start on the line above: there must be one, and
  // their start must not move before it.
  if (shift <= 0 || shift >= pictureWidth || picture.Left >= shift || !fillsMode || picture.Bottom != pictureHeight ||
      shiftedFrom < picture.Top || shiftedFrom < 1) {
    return {picture.Bottom, 0};
  }
  return {shiftedFrom, static_cast<std::int32_t>(shift)};
}

void CopyFrameLine(std::uint8_t* destination, const DesktopFrame& frame, std::int32_t x, std::int32_t y,
                   std::int32_t width) {
  const std::size_t wanted = static_cast<std::size_t>(width) * frame.BytesPerPixel;
  const std::size_t start = static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.Pitch) +
                            static_cast<std::size_t>(x) * frame.BytesPerPixel;
  const std::size_t size = frame.Size();
  const std::size_t available = start < size ? size - start : 0;
  const std::size_t copied = wanted < available ? wanted : available;
  if (copied != 0) plat::CopyMemory(destination, frame.Pixels + start, copied);
  if (copied < wanted) plat::ZeroMemory(destination + copied, wanted - copied);
}

}  // namespace usbdisp
