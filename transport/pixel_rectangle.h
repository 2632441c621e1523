// The pixel-rectangle command: a 21-byte header on the DataPipe, then the
// pixel bytes. Every sender of pixels builds its header here.
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "public/pixel_formats.h"

namespace usbdisp {

constexpr std::uint32_t kPixelRectangleHeaderSize = 21;

// Header offsets; multi-byte fields are little-endian.
constexpr std::uint32_t kHeaderOpcode = 0;
constexpr std::uint32_t kHeaderAddress = 1;  // 3 bytes: frame-memory byte address
constexpr std::uint32_t kHeaderReserved = 4;
constexpr std::uint32_t kHeaderSourceWidth = 5;
constexpr std::uint32_t kHeaderSourceHeight = 7;
constexpr std::uint32_t kHeaderDestinationWidth = 9;
constexpr std::uint32_t kHeaderDestinationHeight = 11;
constexpr std::uint32_t kHeaderHorizontalScale = 13;
constexpr std::uint32_t kHeaderVerticalScale = 15;
constexpr std::uint32_t kHeaderFormatCode = 17;
constexpr std::uint32_t kHeaderByteCount = 18;  // 3 bytes

// Source size over destination size in 2.14 fixed point.
constexpr std::uint16_t kScaleOneToOne = 0x4000;

// The header's fields.
struct RectangleHeader {
  std::uint32_t Address;
  std::uint32_t SourceWidth;
  std::uint32_t SourceHeight;
  std::uint32_t DestinationWidth;
  std::uint32_t DestinationHeight;
  std::uint16_t HorizontalScale;
  std::uint16_t VerticalScale;
  std::uint8_t FormatCode;
  std::uint32_t ByteCount;
};

// The frame-memory byte address of pixel (x, y) in a mode ModeWidth wide.
constexpr std::uint32_t FrameAddress(std::uint32_t modeWidth, std::uint32_t x, std::uint32_t y) {
  return (y * modeWidth + x) * kFrameBytesPerPixel;
}

// An unscaled rectangle of w x h pixels at address, `bytes` pixel bytes.
constexpr RectangleHeader UnscaledRectangle(std::uint32_t address, std::uint32_t width, std::uint32_t height,
                                           std::uint8_t formatCode, std::uint32_t bytes) {
  return {address, width, height, width, height, kScaleOneToOne, kScaleOneToOne, formatCode, bytes};
}

void BuildPixelRectangleHeader(std::uint8_t* header, const RectangleHeader& rectangle);

// 2.14 fixed point, truncated; 0 for a negative, NaN or huge ratio.
std::uint16_t EncodeScale(float ratio);

// The scale factor of a header: 1:1 for equal sizes, else the single-
// precision ratio encoded; 0 for an empty destination (no ratio exists).
std::uint16_t ScaleFor(std::uint32_t source, std::uint32_t destination);

// Every sender of pixels goes through SendRectangleParts. Pixel bytes
// follow only a header that went out: without their header they would be
// read as headers.

// A header built from a placement with a line pitch; true only when the
// header and the pixel bytes both arrived whole.
[[nodiscard]] bool SendPixelRectangle(DeviceExtension* extension, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                        std::uint32_t destinationWidth, std::uint32_t destinationHeight, std::uint32_t pixelFormat,
                        std::uint32_t left, std::uint32_t top, std::uint32_t pitch, std::uint16_t horizontalScale,
                        std::uint16_t verticalScale, const void* pixels, std::uint32_t byteCount);

// Sends the header and, when it went out, the pixel bytes: true only when
// both arrived whole.
[[nodiscard]] bool SendRectangle(DeviceExtension* extension, const RectangleHeader& rectangle, const void* pixels);

// The same, telling a header that went out without its pixels from one that
// did not go out at all. Nothing is sent when the pixel transfer cannot be
// set up.
enum class RectangleOutcome { NotSent, HeaderOnly, Whole };
[[nodiscard]] RectangleOutcome SendRectangleParts(DeviceExtension* extension, const RectangleHeader& rectangle, const void* pixels);

}  // namespace usbdisp
