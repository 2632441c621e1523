#include "emulator/pixel_formats.h"

#include <algorithm>

namespace emu {
namespace {

constexpr uint8_t kNeutralChroma = 128;
// 5-6-5 words: blue in bits 0-4, green 5-10, red 11-15; each widened to the
// top of its byte.
constexpr unsigned kBlueMask = 0x1F, kGreenShift = 5, kGreenMask = 0x3F, kRedShift = 11, kRedMask = 0x1F;
constexpr unsigned kWiden5 = 3, kWiden6 = 2;

inline uint8_t At(const uint8_t* line, size_t lineBytes, size_t offset, uint8_t missing) {
  return offset < lineBytes ? line[offset] : missing;
}

inline uint8_t Clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

unsigned BytesPerPixel(PixelKind kind) {
  switch (kind) {
    case PixelKind::Bgr24: return 3;
    case PixelKind::Indexed8: return 1;
    case PixelKind::Rgb565: return 2;
    case PixelKind::Bgrx32: return 4;
    case PixelKind::Yuv422: return 2;
  }
  return 1;
}

const char* PixelKindName(PixelKind kind) {
  switch (kind) {
    case PixelKind::Bgr24: return "24-bit";
    case PixelKind::Indexed8: return "8-bit indexed";
    case PixelKind::Rgb565: return "16-bit 5-6-5";
    case PixelKind::Bgrx32: return "32-bit";
    case PixelKind::Yuv422: return "YUV 4:2:2";
  }
  return "?";
}

void YuvToRgb(uint8_t y, uint8_t u, uint8_t v, uint8_t& r, uint8_t& g, uint8_t& b) {
  const int c = y - 16;
  const int d = u - 128;
  const int e = v - 128;
  r = Clamp8((298 * c + 409 * e + 128) >> 8);
  g = Clamp8((298 * c - 100 * d - 208 * e + 128) >> 8);
  b = Clamp8((298 * c + 516 * d + 128) >> 8);
}

void ConvertLine(PixelKind kind, const uint8_t* line, size_t lineBytes, const uint32_t* columns, size_t count,
                 uint8_t* out) {
  for (size_t k = 0; k < count; ++k, out += 3) {
    const size_t p = columns[k];
    switch (kind) {
      case PixelKind::Bgr24:
        out[0] = At(line, lineBytes, 3 * p, 0);
        out[1] = At(line, lineBytes, 3 * p + 1, 0);
        out[2] = At(line, lineBytes, 3 * p + 2, 0);
        break;
      case PixelKind::Indexed8:
        out[0] = out[1] = out[2] = At(line, lineBytes, p, 0);
        break;
      case PixelKind::Rgb565: {
        const unsigned w = At(line, lineBytes, 2 * p, 0) | (At(line, lineBytes, 2 * p + 1, 0) << 8);
        out[0] = static_cast<uint8_t>((w & kBlueMask) << kWiden5);
        out[1] = static_cast<uint8_t>(((w >> kGreenShift) & kGreenMask) << kWiden6);
        out[2] = static_cast<uint8_t>(((w >> kRedShift) & kRedMask) << kWiden5);
        break;
      }
      case PixelKind::Bgrx32:
        out[0] = At(line, lineBytes, 4 * p, 0);
        out[1] = At(line, lineBytes, 4 * p + 1, 0);
        out[2] = At(line, lineBytes, 4 * p + 2, 0);
        break;
      case PixelKind::Yuv422: {
        const size_t pair = 4 * (p / 2);
        uint8_t r, g, b;
        YuvToRgb(At(line, lineBytes, 2 * p, 16), At(line, lineBytes, pair + 1, kNeutralChroma),
                 At(line, lineBytes, pair + 3, kNeutralChroma), r, g, b);
        out[0] = b;
        out[1] = g;
        out[2] = r;
        break;
      }
    }
  }
}

}  // namespace emu
