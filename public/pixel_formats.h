// Pixel formats as the driver's callers and the adapter name them.
#pragma once
#include <cstdint>

namespace usbdisp {

// Pixel-format numbers: a mode's depth, and the format of pixels sent.
constexpr std::uint32_t kPixelFormat8Bit = 5;
constexpr std::uint32_t kPixelFormat16Bit = 3;
constexpr std::uint32_t kPixelFormat24Bit = 6;
constexpr std::uint32_t kPixelFormat32Bit = 2;

// The adapter's format code in a pixel-rectangle header, by pixel-format
// number 1..7; numbers outside send the plain code.
constexpr std::uint8_t kAdapterCodePlain = 0x00;  // 24-bit pixels (8-bit indices in an 8-bit mode)
constexpr std::uint8_t kAdapterCodeBgr565 = 0x04;
constexpr std::uint8_t kAdapterCodeBgrx32 = 0x0E;
constexpr std::uint8_t kAdapterCodeYuy2 = 0x8A;  // packed 4:2:2 YUV
constexpr std::uint8_t kAdapterCodes[] = {kAdapterCodePlain, 0x08,           kAdapterCodeBgrx32, kAdapterCodeBgr565,
                                          kAdapterCodeYuy2,  kAdapterCodePlain, kAdapterCodePlain, 0x96};

constexpr std::uint8_t PixelFormatCode(std::uint32_t pixelFormat) {
  return pixelFormat < sizeof kAdapterCodes ? kAdapterCodes[pixelFormat] : kAdapterCodePlain;
}

// The adapter's frame memory holds three bytes per pixel whatever the mode.
constexpr std::uint32_t kFrameBytesPerPixel = 3;

}  // namespace usbdisp
