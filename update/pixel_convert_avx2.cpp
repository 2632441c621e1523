// 32-bit to 24-bit lines with AVX2. Built with -mavx2 and called only inside
// an extended-state scope that reported AVX2.
#include <immintrin.h>

#include "update/pixel_kernels.h"

namespace usbdisp::pixel_kernels {
namespace {

constexpr std::int32_t kBlockPixels = 8;
// A 32-byte store writes 8 bytes past a block's 24: the block may use it
// only while at least three more pixels of the line follow.
constexpr std::int32_t kWideStorePixels = kBlockPixels + 3;

// Blue, green and red of eight pixels packed into the low 24 bytes.
inline __m256i PackBlock(const std::uint8_t* source) {
  const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                         0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i lanes = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source)), order);
  // Each 16-byte lane holds 12 bytes: close the gap between them.
  return _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

// Writes exactly the 24 bytes of a packed block.
inline void StoreExact(std::uint8_t* destination, __m256i block) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm256_castsi256_si128(block));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + 16), _mm256_extracti128_si256(block, 1));
}

}  // namespace

void Convert32To24RowAvx2(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width) {
  if (width < kBlockPixels) {
    Convert32To24RowSsse3(destination, source, width);
    return;
  }
  std::int32_t x = 0;
  for (; x + kWideStorePixels <= width; x += kBlockPixels) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + x * 3), PackBlock(source + x * 4));
  }
  if (width - x > kBlockPixels) {
    StoreExact(destination + x * 3, PackBlock(source + x * 4));
  }
  // The last block ends at the line's end; it may repeat pixels already
  // written, with the same bytes.
  const std::int32_t last = width - kBlockPixels;
  StoreExact(destination + last * 3, PackBlock(source + last * 4));
}

}  // namespace usbdisp::pixel_kernels
