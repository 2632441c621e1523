// Nearest-neighbour scalers that convert while they scale. Destination pixel
// (j, i) takes source pixel (sx, sy), sx = trunc(j * x-ratio) and
// sy = trunc(i * y-ratio), where the ratios source size / destination size
// and the products are computed in single precision. Line steps are signed
// byte distances; widths and heights of zero or less write nothing; source
// and destination must not overlap, and the caller makes sure both hold the
// rectangles they describe.
#pragma once
#include <cstdint>

namespace usbdisp {

// Pixel formats as the scalers' callers number them.
constexpr std::uint32_t kScaleFormatRgb565 = 2;  // 2 bytes, 5-6-5 word
constexpr std::uint32_t kScaleFormatRgb24 = 3;   // blue, green, red
constexpr std::uint32_t kScaleFormatRgb32 = 4;   // blue, green, red, ignored byte

// Runs the member for (destination format, source format): Scale16 for
// (2, 2), Scale24 for (3, 3), Scale32To24 for (3, 4). Any other pair writes
// nothing and returns false. Equal sizes copy (or convert) unchanged, which
// is what the sampling gives for them.
bool ScaleAndConvert(std::uint8_t* destination, const std::uint8_t* source, std::int32_t destinationStep,
                     std::int32_t sourceStep, std::uint32_t destinationFormat, std::uint32_t sourceFormat,
                     std::int32_t destinationWidth, std::int32_t destinationHeight, std::uint32_t sourceWidth,
                     std::uint32_t sourceHeight);

void Scale16(std::uint8_t* destination, const std::uint8_t* source, std::int32_t destinationStep,
             std::int32_t sourceStep, std::int32_t destinationWidth, std::int32_t destinationHeight,
             std::uint32_t sourceWidth, std::uint32_t sourceHeight);
void Scale24(std::uint8_t* destination, const std::uint8_t* source, std::int32_t destinationStep,
             std::int32_t sourceStep, std::int32_t destinationWidth, std::int32_t destinationHeight,
             std::uint32_t sourceWidth, std::uint32_t sourceHeight);
void Scale32To24(std::uint8_t* destination, const std::uint8_t* source, std::int32_t destinationStep,
                 std::int32_t sourceStep, std::int32_t destinationWidth, std::int32_t destinationHeight,
                 std::uint32_t sourceWidth, std::uint32_t sourceHeight);

// Packed 4:2:2 YUV (Y0 U Y1 V per pixel pair). Pixel numbers count 2-byte
// units: source pixel p = sx + (sourceStep / 2) * sy; destination pixel
// q = (i * destinationStep) / 2 + k (signed, truncating halvings). Each
// destination pixel gets the Y of p and the U and V of the pair holding p,
// written into the pair holding q; left to right, so a pair keeps the U and V
// sampled for its second pixel.
void ScaleYuy2(std::uint8_t* destination, const std::uint8_t* source, std::int32_t destinationStep,
               std::int32_t sourceStep, std::int32_t destinationWidth, std::int32_t destinationHeight,
               std::uint32_t sourceWidth, std::uint32_t sourceHeight);

}  // namespace usbdisp
