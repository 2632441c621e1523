#include "emulator/pixel_formats.h"

#include <algorithm>
#include <cstring>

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

namespace {

// Source pixel p of a line into out[0..2]; Inside: all its bytes are in the line.
template <PixelKind Kind, bool Inside>
inline void ConvertPixel(const uint8_t* line, size_t lineBytes, size_t p, uint8_t* out) {
  constexpr size_t kBytes = BytesPerPixel(Kind);
  const size_t at = kBytes * p;
  if constexpr (Kind == PixelKind::Yuv422) {
    const size_t pair = 4 * (p / 2);
    uint8_t r, g, b;
    if (Inside && pair + 4 <= lineBytes) {
      YuvToRgb(line[at], line[pair + 1], line[pair + 3], r, g, b);
    } else {
      YuvToRgb(At(line, lineBytes, at, 16), At(line, lineBytes, pair + 1, kNeutralChroma),
               At(line, lineBytes, pair + 3, kNeutralChroma), r, g, b);
    }
    out[0] = b;
    out[1] = g;
    out[2] = r;
    return;
  }
  uint8_t px[kBytes];
  for (size_t i = 0; i < kBytes; ++i) px[i] = Inside ? line[at + i] : At(line, lineBytes, at + i, 0);
  if constexpr (Kind == PixelKind::Indexed8) {
    out[0] = out[1] = out[2] = px[0];
  } else if constexpr (Kind == PixelKind::Rgb565) {
    const unsigned w = px[0] | (px[1] << 8);
    out[0] = static_cast<uint8_t>((w & kBlueMask) << kWiden5);
    out[1] = static_cast<uint8_t>(((w >> kGreenShift) & kGreenMask) << kWiden6);
    out[2] = static_cast<uint8_t>(((w >> kRedShift) & kRedMask) << kWiden5);
  } else {
    out[0] = px[0];
    out[1] = px[1];
    out[2] = px[2];
  }
}

// Unscaled indexed pixels, eight at a time: each index three times over,
// stored as three 64-bit words. Returns the pixels done.
size_t SpreadIndexes(const uint8_t* line, size_t count, uint8_t* out) {
  constexpr uint64_t kThrice = 0x010101;
  size_t k = 0;
  for (; k + 8 <= count; k += 8, out += 24) {
    uint64_t p[8];
    for (int i = 0; i < 8; ++i) p[i] = line[k + i] * kThrice;
    const uint64_t words[3] = {p[0] | p[1] << 24 | p[2] << 48,
                               p[2] >> 16 | p[3] << 8 | p[4] << 32 | p[5] << 56,
                               p[5] >> 8 | p[6] << 16 | p[7] << 40};
    std::memcpy(out, words, sizeof words);
  }
  return k;
}

// One loop per kind, so the kind is decided once per line. Pixels wholly
// inside the line are read directly; unscaled lines (no column table) run
// without a check per pixel.
template <PixelKind Kind>
void ConvertPixels(const uint8_t* line, size_t lineBytes, const uint32_t* columns, size_t count, uint8_t* out) {
  constexpr size_t kBytes = BytesPerPixel(Kind);
  if (columns == nullptr) {
    const size_t inside = std::min(count, lineBytes / kBytes);
    size_t k = 0;
    if constexpr (Kind == PixelKind::Indexed8) k = SpreadIndexes(line, inside, out);
    for (; k < inside; ++k) ConvertPixel<Kind, true>(line, lineBytes, k, out + 3 * k);
    for (k = inside; k < count; ++k) ConvertPixel<Kind, false>(line, lineBytes, k, out + 3 * k);
    return;
  }
  for (size_t k = 0; k < count; ++k, out += 3) {
    const size_t p = columns[k];
    if (kBytes * p + kBytes <= lineBytes) {
      ConvertPixel<Kind, true>(line, lineBytes, p, out);
    } else {
      ConvertPixel<Kind, false>(line, lineBytes, p, out);
    }
  }
}

}  // namespace

void ConvertLine(PixelKind kind, const uint8_t* line, size_t lineBytes, const uint32_t* columns, size_t count,
                 uint8_t* out) {
  switch (kind) {
    case PixelKind::Bgr24: return ConvertPixels<PixelKind::Bgr24>(line, lineBytes, columns, count, out);
    case PixelKind::Indexed8: return ConvertPixels<PixelKind::Indexed8>(line, lineBytes, columns, count, out);
    case PixelKind::Rgb565: return ConvertPixels<PixelKind::Rgb565>(line, lineBytes, columns, count, out);
    case PixelKind::Bgrx32: return ConvertPixels<PixelKind::Bgrx32>(line, lineBytes, columns, count, out);
    case PixelKind::Yuv422: return ConvertPixels<PixelKind::Yuv422>(line, lineBytes, columns, count, out);
  }
}

}  // namespace emu
