// Fills the visible frame in adapter memory with black.
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

// The black rectangle that covers a ModeWidth x ModeHeight frame. 8-bit
// modes send one zero byte per pixel unscaled; the others send a small
// 16-bit image that the adapter stretches over the frame.
struct ClearRectangle {
  std::uint32_t SourceWidth;
  std::uint32_t SourceHeight;
  std::uint32_t PixelFormat;
  std::uint32_t ByteCount;
  std::uint16_t HorizontalScale;
  std::uint16_t VerticalScale;
};

ClearRectangle PlanClearRectangle(std::uint32_t modeWidth, std::uint32_t modeHeight, std::uint32_t bitsPerPixel);

// Uses ModeWidth, ModeHeight and BitsPerPixel of the current mode. False only
// when the pixel buffer cannot be allocated (nothing is sent then). Before
// any mode is set there is no frame: nothing is sent and the result is true.
[[nodiscard]] bool ClearFrameMemory(DeviceExtension* extension);

}  // namespace usbdisp
