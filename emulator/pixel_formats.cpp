/*
 * Converts one line of source pixels to 3-byte blue, green, red form, with a separate loop
 * compiled for each pixel kind. ConvertLine picks the loop; ConvertPixels then splits the work
 * into pixels that lie wholly in the line and those that run past its end, which get fill values.
 * Unscaled lines go through ConvertInsideRun first, which stores 4 bytes at a time or 16 indices
 * at once, and ConvertPixel finishes what it leaves. Because the fast stores spill one byte into
 * the next pixel, output must be written in ascending order.
 */
#include "emulator/pixel_formats.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace emu {
namespace {

constexpr std::uint8_t kNeutralChroma = 128;
// 5-6-5 words: blue in bits 0-4, green 5-10, red 11-15; each widened to the
// top of its byte.
constexpr unsigned kBlueMask = 0x1F, kGreenShift = 5, kGreenMask = 0x3F, kRedShift = 11, kRedMask = 0x1F;
constexpr unsigned kWiden5 = 3, kWiden6 = 2;

// Stands in for a read past the line's end: the caller chooses the value that a missing byte
// takes.
inline std::uint8_t At(const std::uint8_t* line, size_t lineBytes, size_t offset, std::uint8_t missing) {
  return offset < lineBytes ? line[offset] : missing;
}

inline std::uint8_t Clamp8(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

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

// Adding 128 before the shift by 8 rounds to the nearest integer. Y 81, U 90, V 240 gives c 65, d
// -38, e 112: red is 65306 >> 8 = 255, green 2 >> 8 = 0, and blue -110 >> 8 = -1, which the clamp
// lifts to 0.
void YuvToRgb(std::uint8_t y, std::uint8_t u, std::uint8_t v, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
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
inline void ConvertPixel(const std::uint8_t* line, size_t lineBytes, size_t p, std::uint8_t* out) {
  constexpr size_t kBytes = BytesPerPixel(Kind);
  const size_t at = kBytes * p;
  if constexpr (Kind == PixelKind::Yuv422) {
    // Two pixels share four bytes in the order Y, U, Y, V: pixel 3 has its Y at byte 6 and takes U
    // and V from bytes 5 and 7.
    const size_t pair = 4 * (p / 2);
    std::uint8_t r, g, b;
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
  std::uint8_t px[kBytes];
  for (size_t i = 0; i < kBytes; ++i) px[i] = Inside ? line[at + i] : At(line, lineBytes, at + i, 0);
  if constexpr (Kind == PixelKind::Indexed8) {
    out[0] = out[1] = out[2] = px[0];
  } else if constexpr (Kind == PixelKind::Rgb565) {
    // The low byte comes first. The word 0x1234 has blue 0x14, green 0x11 and red 0x02, stored as
    // 0xA0, 0x44, 0x10.
    const unsigned w = px[0] | (px[1] << 8);
    out[0] = static_cast<std::uint8_t>((w & kBlueMask) << kWiden5);
    out[1] = static_cast<std::uint8_t>(((w >> kGreenShift) & kGreenMask) << kWiden6);
    out[2] = static_cast<std::uint8_t>(((w >> kRedShift) & kRedMask) << kWiden5);
  } else {
    out[0] = px[0];
    out[1] = px[1];
    out[2] = px[2];
  }
}

// A stored pixel as the low 3 bytes of a word, for one 4-byte store.
inline void StoreWord(uint32_t word, std::uint8_t* out) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                            static_cast<std::uint8_t>(word >> 16), 0};
  std::memcpy(out, bytes, sizeof bytes);
}

#if defined(__x86_64__)
// Sixteen indices at a time, each three times over, by three byte shuffles.
__attribute__((target("ssse3"))) size_t SpreadIndexesSsse3(const std::uint8_t* line, size_t count, std::uint8_t* out) {
  const __m128i first = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i second = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i third = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  size_t k = 0;
  // Takes full groups of 16 and writes exactly 48 bytes for each, with no spill; the remaining
  // pixels are left to the caller.
  for (; k + 16 <= count; k += 16, out += 48) {
    const __m128i indexes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(indexes, first));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_shuffle_epi8(indexes, second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_shuffle_epi8(indexes, third));
  }
  return k;
}

// Tested once at start-up and not per line. The shuffles must stay behind this test, since a
// processor without them cannot execute the instruction.
const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
#endif

// Unscaled pixels wholly inside the line, all but the last: each is one
// 4-byte store whose fourth byte the next pixel overwrites. Returns the
// pixels done; the caller stores the rest exactly.
template <PixelKind Kind>
size_t ConvertInsideRun(const std::uint8_t* line, size_t inside, std::uint8_t* out) {
  if (inside == 0) return 0;
  // The last pixel is held back because its fourth byte could land past the end of out, which may
  // be frame memory that belongs to other pixels.
  const size_t n = inside - 1;
  size_t k = 0;
  if constexpr (Kind == PixelKind::Bgr24) {
    // The source is already in stored form, and an exact copy spills nothing, so the last pixel is
    // included.
    std::memcpy(out, line, 3 * inside);
    return inside;
  } else if constexpr (Kind == PixelKind::Indexed8) {
#if defined(__x86_64__)
    // For 40 indices the shuffles do 32, the loop below does 32 to 38, and the caller stores 39.
    // When the length is a multiple of 16, k already equals inside and the loop does not run.
    if (kHasSsse3) k = SpreadIndexesSsse3(line, inside, out);
#endif
    for (; k < n; ++k) StoreWord(line[k] * 0x010101u, out + 3 * k);
  } else if constexpr (Kind == PixelKind::Rgb565) {
    for (; k < n; ++k) {
      const unsigned w = line[2 * k] | (line[2 * k + 1] << 8);
      StoreWord(((w & kBlueMask) << kWiden5) | (((w >> kGreenShift) & kGreenMask) << kWiden6) << 8 |
                    (((w >> kRedShift) & kRedMask) << kWiden5) << 16,
                out + 3 * k);
    }
  } else if constexpr (Kind == PixelKind::Bgrx32) {
    // The unused fourth source byte lands on the next pixel's blue and is then overwritten.
    for (; k < n; ++k) std::memcpy(out + 3 * k, line + 4 * k, 4);
  }
  return k;
}

// One loop per kind, so the kind is decided once per line. Pixels wholly
// inside the line are read directly; unscaled lines (no column table) run
// without a check per pixel.
template <PixelKind Kind>
void ConvertPixels(const std::uint8_t* line, size_t lineBytes, const uint32_t* columns, size_t count,
                   std::uint8_t* out) {
  constexpr size_t kBytes = BytesPerPixel(Kind);
  if (columns == nullptr) {
    // Counts complete pixels: 7 bytes of 5-6-5 hold 3. Pixel 3 then keeps its one low byte and
    // reads its high byte as zero.
    const size_t inside = std::min(count, lineBytes / kBytes);
    size_t k = ConvertInsideRun<Kind>(line, inside, out);
    for (; k < inside; ++k) ConvertPixel<Kind, true>(line, lineBytes, k, out + 3 * k);
    for (k = inside; k < count; ++k) ConvertPixel<Kind, false>(line, lineBytes, k, out + 3 * k);
    return;
  }
  for (size_t k = 0; k < count; ++k, out += 3) {
    const size_t p = columns[k];
    // Columns may repeat or skip pixels, so the end of the line is checked for each one, and the
    // stores here are exact.
    if (kBytes * p + kBytes <= lineBytes) {
      ConvertPixel<Kind, true>(line, lineBytes, p, out);
    } else {
      ConvertPixel<Kind, false>(line, lineBytes, p, out);
    }
  }
}

}  // namespace

void ConvertLine(PixelKind kind, const std::uint8_t* line, size_t lineBytes, const uint32_t* columns, size_t count,
                 std::uint8_t* out) {
  switch (kind) {
    case PixelKind::Bgr24: return ConvertPixels<PixelKind::Bgr24>(line, lineBytes, columns, count, out);
    case PixelKind::Indexed8: return ConvertPixels<PixelKind::Indexed8>(line, lineBytes, columns, count, out);
    case PixelKind::Rgb565: return ConvertPixels<PixelKind::Rgb565>(line, lineBytes, columns, count, out);
    case PixelKind::Bgrx32: return ConvertPixels<PixelKind::Bgrx32>(line, lineBytes, columns, count, out);
    case PixelKind::Yuv422: return ConvertPixels<PixelKind::Yuv422>(line, lineBytes, columns, count, out);
  }
}

void SampleStoredPixels(const std::uint8_t* pixels, const uint32_t* columns, size_t count, std::uint8_t* out) {
  if (count == 0) return;
  // Written as k + 1 < count so that the last pixel is left to the exact copy below. The column is
  // widened to size_t before the multiplication so that the offset is not cut to 32 bits.
  for (size_t k = 0; k + 1 < count; ++k) std::memcpy(out + 3 * k, pixels + 3 * size_t{columns[k]}, 4);
  std::memcpy(out + 3 * (count - 1), pixels + 3 * size_t{columns[count - 1]}, 3);
}

}  // namespace emu
