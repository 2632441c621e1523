// Conversion of one line of rectangle pixels into the frame's stored form,
// 3 bytes per pixel in the order blue, green, red.
#pragma once

#include <cstddef>
#include <cstdint>

namespace emu {

enum class PixelKind : std::uint8_t { Bgr24, Indexed8, Rgb565, Bgrx32, Yuv422 };

// Bytes one source pixel takes on the wire (Yuv422: 2, a pair shares U and V).
constexpr unsigned BytesPerPixel(PixelKind kind) {
  switch (kind) {
    case PixelKind::Bgr24: return 3;
    case PixelKind::Indexed8: return 1;
    case PixelKind::Rgb565: return 2;
    case PixelKind::Bgrx32: return 4;
    case PixelKind::Yuv422: return 2;
  }
  return 1;
}

const char* PixelKindName(PixelKind kind);

// Writes count stored pixels to out, pixel k taken from source pixel
// columns[k] of line (lineBytes long), or pixel k when columns is null.
// Samples beyond the line read as zero (chroma as 128). Indexed pixels store the index in all three bytes; the
// scan-out looks them up in the colour table. 5-6-5 components are moved to
// the top of their bytes with the low bits zero, the form the overlay's
// colour keys compare against.
void ConvertLine(PixelKind kind, const std::uint8_t* line, size_t lineBytes, const uint32_t* columns, size_t count,
                 std::uint8_t* out);

// out pixel k = stored pixel columns[k] of pixels (3 bytes each): a line
// converted once and then stretched. pixels holds one byte past its last
// pixel, so a pixel moves as one 4-byte copy; out's last pixel takes 3.
void SampleStoredPixels(const std::uint8_t* pixels, const uint32_t* columns, size_t count, std::uint8_t* out);

// BT.601 limited-range YUV (Y 16..235, U and V 16..240) to 8-bit R, G, B,
// in integer steps of 1/256 (298, 409, 100, 208, 516), rounded and
// clamped: within one step of the exact coefficients.
void YuvToRgb(std::uint8_t y, std::uint8_t u, std::uint8_t v, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b);

}  // namespace emu
