/*
 * Describes the client's frame buffer from the device record's fields and copies pixel runs out of
 * it, bounded by Pitch x Height bytes. Both builders pass the buffer pointer on untested, so a
 * caller checks Pixels for null before it copies.
 */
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

void CopyFrameLine(std::uint8_t* destination, const DesktopFrame& frame, std::int32_t x, std::int32_t y,
                   std::int32_t width) {
  const std::size_t wanted = static_cast<std::size_t>(width) * frame.BytesPerPixel;
  const std::size_t start = static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.Pitch) +
                            static_cast<std::size_t>(x) * frame.BytesPerPixel;
  const std::size_t size = frame.Size();
  // A start at or past the end gives 0 here, where the unsigned difference would wrap. On a
  // 768-line frame of pitch 5464 with 4-byte pixels, 4 pixels from (1364, 767) want 16 bytes but
  // find 8, so two pixels are copied and two zeroed.
  const std::size_t available = start < size ? size - start : 0;
  const std::size_t copied = wanted < available ? wanted : available;
  if (copied != 0) plat::CopyMemory(destination, frame.Pixels + start, copied);
  if (copied < wanted) plat::ZeroMemory(destination + copied, wanted - copied);
}

}  // namespace usbdisp
