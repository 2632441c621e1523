// The rotated gather of 32-bit frames with 128-bit registers: a quarter
// turn reads four frame pixels in a row (a destination column) per load and
// turns 4 × 4 squares with a transpose; a half turn reverses four pixels
// per shuffle. Built with -mssse3 and called only inside an extended-state
// scope that reported SSSE3.
#include <immintrin.h>

#include "update/pixel_gather_kernels.h"

namespace usbdisp::gather_kernels {
namespace {

constexpr std::int32_t kTile = 4;
// Four squares side by side: each destination line gets 64 bytes, a whole
// cache line, per pass down the block.
constexpr std::int32_t kStrip = 4 * kTile;
constexpr int kReverseWords = 0x1B;  // words 3, 2, 1, 0
constexpr auto kPixel = static_cast<std::ptrdiff_t>(kVectorPixelBytes);

inline __m128i Load(const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline void Store(std::uint8_t* at, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value); }

// Width a multiple of kStrip, height of kTile.
void QuarterTurnTiles(const Block& block) {
  // Along a destination column the frame steps one pixel, up or down: a
  // load at the column's lowest address holds its pixels in order or
  // reversed, and so the transposed lines go down or up the destination.
  const bool forwards = block.stepY > 0;
  const std::ptrdiff_t lineStep = forwards ? block.destinationLine : -block.destinationLine;
  for (std::int32_t x0 = 0; x0 < block.width; x0 += kStrip) {
    for (std::int32_t y0 = 0; y0 < block.height; y0 += kTile) {
      const std::int32_t lowest = forwards ? y0 : y0 + kTile - 1;
      for (std::int32_t x = x0; x < x0 + kStrip; x += kTile) {
        const std::uint8_t* in = block.origin + x * block.stepX + lowest * block.stepY;
        const __m128i c0 = Load(in);
        const __m128i c1 = Load(in + block.stepX);
        const __m128i c2 = Load(in + 2 * block.stepX);
        const __m128i c3 = Load(in + 3 * block.stepX);
        const __m128i t0 = _mm_unpacklo_epi32(c0, c1);
        const __m128i t1 = _mm_unpacklo_epi32(c2, c3);
        const __m128i t2 = _mm_unpackhi_epi32(c0, c1);
        const __m128i t3 = _mm_unpackhi_epi32(c2, c3);
        std::uint8_t* out = block.destination + lowest * block.destinationLine + x * kPixel;
        Store(out, _mm_unpacklo_epi64(t0, t1));
        Store(out + lineStep, _mm_unpackhi_epi64(t0, t1));
        Store(out + 2 * lineStep, _mm_unpacklo_epi64(t2, t3));
        Store(out + 3 * lineStep, _mm_unpackhi_epi64(t2, t3));
      }
    }
  }
}

// Width a multiple of kTile: each line runs backwards through the frame.
void ReversedLines(const Block& block) {
  for (std::int32_t y = 0; y < block.height; ++y) {
    std::uint8_t* out = block.destination + y * block.destinationLine;
    const std::uint8_t* in = block.origin + y * block.stepY;
    for (std::int32_t x = 0; x < block.width; x += kTile) {
      const std::uint8_t* lowest = in - (x + kTile - 1) * kPixel;
      Store(out + x * kPixel, _mm_shuffle_epi32(Load(lowest), kReverseWords));
    }
  }
}

}  // namespace

void RotateBlockSsse3(const Block& block) {
  if (block.stepX == kPixel) {
    CopyBlockPortable(block, kVectorPixelBytes);
  } else if (block.stepX == -kPixel) {
    SplitIntoTiles(block, kTile, 1, ReversedLines);
  } else {
    SplitIntoTiles(block, kStrip, kTile, QuarterTurnTiles);
  }
}

}  // namespace usbdisp::gather_kernels
