// The rotated gather of 32-bit frames with 256-bit registers, in two forms:
// without gathers, a quarter turn loads eight frame pixels in a row (a
// destination column) and turns 8 × 8 squares with a transpose; with
// gathers, one gather fetches eight pixels down a frame column (a
// destination line). A half turn reverses eight pixels per permutation in
// both. Built with -mavx2 and called only inside an extended-state scope
// that reported AVX2.
#include <immintrin.h>

#include "update/pixel_gather_kernels.h"

namespace usbdisp::gather_kernels {
namespace {

constexpr std::int32_t kTile = 8;
// Two squares side by side: 64 bytes, a cache line, per destination line.
constexpr std::int32_t kStrip = 2 * kTile;
constexpr auto kPixel = static_cast<std::ptrdiff_t>(kVectorPixelBytes);
constexpr int kByteIndices = 1;  // gather scale: the indices count bytes
constexpr int kLowHalves = 0x20;
constexpr int kHighHalves = 0x31;
// Gather indices are 32-bit: eight lines apart must fit.
constexpr std::ptrdiff_t kMaxGatherLine = 0x7FFFFFFF / kTile;

inline __m256i Load(const std::uint8_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
inline void Store(std::uint8_t* at, __m256i value) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value); }

// Turns the 8 × 8 square whose columns c[0..7] hold and stores its line r
// at out + r × lineStep.
inline void TransposeAndStore(const __m256i (&c)[kTile], std::uint8_t* out, std::ptrdiff_t lineStep) {
  const __m256i t0 = _mm256_unpacklo_epi32(c[0], c[1]);
  const __m256i t1 = _mm256_unpackhi_epi32(c[0], c[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(c[2], c[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(c[2], c[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(c[4], c[5]);
  const __m256i t5 = _mm256_unpackhi_epi32(c[4], c[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(c[6], c[7]);
  const __m256i t7 = _mm256_unpackhi_epi32(c[6], c[7]);
  // Lines 0 to 3 of each 4 × 4 quarter, then the halves joined.
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
  Store(out, _mm256_permute2x128_si256(u0, u4, kLowHalves));
  Store(out + lineStep, _mm256_permute2x128_si256(u1, u5, kLowHalves));
  Store(out + 2 * lineStep, _mm256_permute2x128_si256(u2, u6, kLowHalves));
  Store(out + 3 * lineStep, _mm256_permute2x128_si256(u3, u7, kLowHalves));
  Store(out + 4 * lineStep, _mm256_permute2x128_si256(u0, u4, kHighHalves));
  Store(out + 5 * lineStep, _mm256_permute2x128_si256(u1, u5, kHighHalves));
  Store(out + 6 * lineStep, _mm256_permute2x128_si256(u2, u6, kHighHalves));
  Store(out + 7 * lineStep, _mm256_permute2x128_si256(u3, u7, kHighHalves));
}

// Width a multiple of kStrip, height of kTile. As in the SSSE3 form, a
// load at a destination column's lowest address holds its pixels in order
// or reversed, and the transposed lines go down or up the destination.
void QuarterTurnTiles(const Block& block) {
  const bool forwards = block.stepY > 0;
  const std::ptrdiff_t lineStep = forwards ? block.destinationLine : -block.destinationLine;
  for (std::int32_t x0 = 0; x0 < block.width; x0 += kStrip) {
    for (std::int32_t y0 = 0; y0 < block.height; y0 += kTile) {
      const std::int32_t lowest = forwards ? y0 : y0 + kTile - 1;
      for (std::int32_t x = x0; x < x0 + kStrip; x += kTile) {
        const std::uint8_t* in = block.origin + x * block.stepX + lowest * block.stepY;
        __m256i columns[kTile];
        for (std::int32_t k = 0; k < kTile; ++k) columns[k] = Load(in + k * block.stepX);
        TransposeAndStore(columns, block.destination + lowest * block.destinationLine + x * kPixel, lineStep);
      }
    }
  }
}

// Width a multiple of kTile: each destination line is eight gathers down
// eight frame columns at a time, walked down the block so that the eight
// frame lines stream in.
void GatheredTiles(const Block& block) {
  const auto line = static_cast<std::int32_t>(block.stepX);
  const __m256i indices = _mm256_setr_epi32(0, line, 2 * line, 3 * line, 4 * line, 5 * line, 6 * line, 7 * line);
  for (std::int32_t x0 = 0; x0 < block.width; x0 += kTile) {
    const std::uint8_t* in = block.origin + x0 * block.stepX;
    std::uint8_t* out = block.destination + x0 * kPixel;
    for (std::int32_t y = 0; y < block.height; ++y) {
      const __m256i pixels =
          _mm256_i32gather_epi32(reinterpret_cast<const int*>(in + y * block.stepY), indices, kByteIndices);
      Store(out + y * block.destinationLine, pixels);
    }
  }
}

// Width a multiple of kTile: each line runs backwards through the frame.
void ReversedLines(const Block& block) {
  const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  for (std::int32_t y = 0; y < block.height; ++y) {
    std::uint8_t* out = block.destination + y * block.destinationLine;
    const std::uint8_t* in = block.origin + y * block.stepY;
    for (std::int32_t x = 0; x < block.width; x += kTile) {
      Store(out + x * kPixel, _mm256_permutevar8x32_epi32(Load(in - (x + kTile - 1) * kPixel), reverse));
    }
  }
}

}  // namespace

void RotateBlockAvx2(const Block& block) {
  if (block.stepX == kPixel) {
    CopyBlockPortable(block, kVectorPixelBytes);
  } else if (block.stepX == -kPixel) {
    SplitIntoTiles(block, kTile, 1, ReversedLines);
  } else {
    SplitIntoTiles(block, kStrip, kTile, QuarterTurnTiles);
  }
}

void RotateBlockGather(const Block& block) {
  const bool quarterTurn = block.stepX != kPixel && block.stepX != -kPixel;
  if (quarterTurn && block.stepX <= kMaxGatherLine && block.stepX >= -kMaxGatherLine) {
    SplitIntoTiles(block, kTile, 1, GatheredTiles);
  } else {
    RotateBlockAvx2(block);
  }
}

}  // namespace usbdisp::gather_kernels
