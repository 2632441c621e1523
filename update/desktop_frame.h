// The client's frame buffer as the senders read it, taken from the device
// record once per rectangle.
#pragma once
#include <cstddef>
#include <cstdint>

#include "device/device_extension.h"
#include "update/pixel_gather.h"

namespace usbdisp {

struct DesktopFrame {
  const std::uint8_t* Pixels;
  std::int32_t Width;   // VisibleWidth
  std::int32_t Height;  // VisibleHeight
  std::int32_t Pitch;   // bytes from one line to the next
  std::uint32_t BytesPerPixel;

  std::size_t Size() const { return static_cast<std::size_t>(Pitch) * static_cast<std::size_t>(Height); }
  FrameView View() const { return {Pixels, Width, Height, Pitch, BytesPerPixel}; }
};

// B = BitsPerPixel / 8 with FramePitch: the plain and window paths.
DesktopFrame PlainFrame(const DeviceExtension* extension);
// S = SourceBitsPerPixel / 8 with lines W × S long: the per-pixel paths.
DesktopFrame PixelFrame(const DeviceExtension* extension);

// Whether width x height pixels of bytesPerPixel fit the staging buffer.
constexpr bool FitsStagingBuffer(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel) {
  return width * height * bytesPerPixel <= kStagingBufferSize;
}

// Copies `width` pixels of `bytesPerPixel` starting at frame pixel (x, y)
// as the contiguous frame holds them: pixels past the right edge come from
// the start of the next line, and pixels past the end of the buffer are
// written black. Nothing is read outside the frame.
void CopyFrameLine(std::uint8_t* destination, const DesktopFrame& frame, std::int32_t x, std::int32_t y,
                   std::int32_t width);

}  // namespace usbdisp
