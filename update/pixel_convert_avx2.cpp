// 32-bit to 24-bit lines with AVX2. Built with -mavx2 and called only inside
// an extended-state scope that reported AVX2.
#include <immintrin.h>

#include <cstddef>

#include "update/pixel_kernels.h"

namespace usbdisp::pixel_kernels {
namespace {

constexpr std::int32_t kBlockPixels = 8;
// Four blocks (32 pixels, 128 bytes) become exactly three 32-byte stores.
constexpr std::int32_t kGroupPixels = 4 * kBlockPixels;
constexpr std::ptrdiff_t kSourcePixelBytes = 4;
constexpr std::ptrdiff_t kDestinationPixelBytes = 3;
constexpr std::ptrdiff_t kBlockSourceBytes = kBlockPixels * kSourcePixelBytes;
// Junk lanes of a permutation: their value is never stored.
constexpr int kAny = 0;
// Blend masks: bit n set takes 32-bit word n from the second register.
constexpr int kLastTwoWords = 0xC0;
constexpr int kLastFourWords = 0xF0;
constexpr int kLastSixWords = 0xFC;

// Blue, green and red of eight pixels in each lane's low 12 bytes: 32-bit
// words 0 to 2 and 4 to 6 hold the block's 24 bytes in order.
inline __m256i ShuffleBlock(const std::uint8_t* source) {
  const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                         0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source)), order);
}

inline __m256i Words(const __m256i block, int a, int b, int c, int d, int e, int f, int g, int h) {
  return _mm256_permutevar8x32_epi32(block, _mm256_setr_epi32(a, b, c, d, e, f, g, h));
}

// The block's 24 bytes at the start of the register.
inline __m256i PackBlock(const std::uint8_t* source) {
  return Words(ShuffleBlock(source), 0, 1, 2, 4, 5, 6, kAny, kAny);
}

// Writes exactly the 24 bytes of a packed block.
inline void StoreExact(std::uint8_t* destination, __m256i block) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm256_castsi256_si128(block));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + 16), _mm256_extracti128_si256(block, 1));
}

// 32 pixels: the packed words of blocks A, B, C and D are A0..A5 B0..B5
// C0..C5 D0..D5 (numbered as in ShuffleBlock: 0, 1, 2, 4, 5, 6), laid into
// three registers with one permutation per part and a blend per register.
inline void ConvertGroup(std::uint8_t* destination, const std::uint8_t* source) {
  const __m256i a = ShuffleBlock(source);
  const __m256i b = ShuffleBlock(source + kBlockSourceBytes);
  const __m256i c = ShuffleBlock(source + 2 * kBlockSourceBytes);
  const __m256i d = ShuffleBlock(source + 3 * kBlockSourceBytes);
  const __m256i out0 = _mm256_blend_epi32(Words(a, 0, 1, 2, 4, 5, 6, kAny, kAny),
                                          Words(b, kAny, kAny, kAny, kAny, kAny, kAny, 0, 1), kLastTwoWords);
  const __m256i out1 = _mm256_blend_epi32(Words(b, 2, 4, 5, 6, kAny, kAny, kAny, kAny),
                                          Words(c, kAny, kAny, kAny, kAny, 0, 1, 2, 4), kLastFourWords);
  const __m256i out2 = _mm256_blend_epi32(Words(c, 5, 6, kAny, kAny, kAny, kAny, kAny, kAny),
                                          Words(d, kAny, kAny, 0, 1, 2, 4, 5, 6), kLastSixWords);
  auto* out = reinterpret_cast<__m256i*>(destination);
  _mm256_storeu_si256(out, out0);
  _mm256_storeu_si256(out + 1, out1);
  _mm256_storeu_si256(out + 2, out2);
}

// Converts the pixels from `x` on that the groups leave over.
inline void ConvertTail(std::uint8_t* destination, const std::uint8_t* source, std::int32_t x, std::int32_t width) {
  for (; x + kBlockPixels <= width; x += kBlockPixels) {
    StoreExact(destination + x * kDestinationPixelBytes, PackBlock(source + x * kSourcePixelBytes));
  }
  // The last block ends at the line's end; it may repeat pixels already
  // written, with the same bytes.
  if (x < width) {
    const std::int32_t last = width - kBlockPixels;
    StoreExact(destination + last * kDestinationPixelBytes, PackBlock(source + last * kSourcePixelBytes));
  }
}

}  // namespace

void Convert32To24RowAvx2(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width) {
  if (width < kBlockPixels) {
    Convert32To24RowSsse3(destination, source, width);
    return;
  }
  std::int32_t x = 0;
  for (; x + kGroupPixels <= width; x += kGroupPixels) {
    ConvertGroup(destination + x * kDestinationPixelBytes, source + x * kSourcePixelBytes);
  }
  ConvertTail(destination, source, x, width);
}

}  // namespace usbdisp::pixel_kernels
