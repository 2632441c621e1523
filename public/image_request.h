// The 56-byte image record a display client posts: a bitmap to be put on
// the screen at a destination rectangle. Fields are little-endian at these
// byte offsets.
#pragma once
#include <cstdint>

namespace usbdisp {

constexpr std::uint32_t kImageSourcePixelsOffset = 0;  // 64-bit address of the bitmap
constexpr std::uint32_t kImageSourcePitchOffset = 8;
constexpr std::uint32_t kImageSourceLeftOffset = 12;
constexpr std::uint32_t kImageSourceTopOffset = 16;
constexpr std::uint32_t kImageSourceRightOffset = 20;
constexpr std::uint32_t kImageSourceBottomOffset = 24;
constexpr std::uint32_t kImageDestinationLeftOffset = 28;
constexpr std::uint32_t kImageDestinationTopOffset = 32;
constexpr std::uint32_t kImageDestinationRightOffset = 36;
constexpr std::uint32_t kImageDestinationBottomOffset = 40;
constexpr std::uint32_t kImageFormatOffset = 44;
constexpr std::uint32_t kImageBytesPerPixelOffset = 48;

// Image pixel formats and the bytes per pixel each one needs.
constexpr std::uint32_t kImageFormatRgb565 = 2;
constexpr std::uint32_t kImageFormatBgr24 = 3;
constexpr std::uint32_t kImageFormatBgrx32 = 4;
constexpr std::uint32_t ImageFormatBytesPerPixel(std::uint32_t format) {
  return format == kImageFormatRgb565 ? 2 : format == kImageFormatBgr24 ? 3 : format == kImageFormatBgrx32 ? 4 : 0;
}

}  // namespace usbdisp
