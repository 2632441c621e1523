// 32-bit to 24-bit lines with SSSE3 byte shuffles. Built with -mssse3 and
// called only inside an extended-state scope that reported SSSE3.
#include <immintrin.h>

#include <cstddef>

#include "update/pixel_kernels.h"

namespace usbdisp::pixel_kernels {
namespace {

constexpr std::int32_t kBlockPixels = 4;
constexpr std::ptrdiff_t kSourcePixelBytes = 4;
constexpr std::ptrdiff_t kDestinationPixelBytes = 3;
// A 16-byte store writes 4 bytes past a block's 12: the block may use it
// only while at least two more pixels of the line follow.
constexpr std::int32_t kWideStorePixels = kBlockPixels + 2;

// Blue, green and red of four pixels packed into the low 12 bytes.
inline __m128i PackBlock(const std::uint8_t* source) {
  const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)), order);
}

// Writes exactly the 12 bytes of a packed block.
inline void StoreExact(std::uint8_t* destination, __m128i block) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), block);
  const int tail = _mm_cvtsi128_si32(_mm_srli_si128(block, 8));
  __builtin_memcpy(destination + 8, &tail, sizeof tail);
}

}  // namespace

void Convert32To24RowSsse3(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width) {
  if (width < kBlockPixels) {
    Convert32To24RowPortable(destination, source, width);
    return;
  }
  std::int32_t x = 0;
  for (; x + kWideStorePixels <= width; x += kBlockPixels) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + x * kDestinationPixelBytes),
                     PackBlock(source + x * kSourcePixelBytes));
  }
  if (width - x > kBlockPixels) {
    StoreExact(destination + x * kDestinationPixelBytes, PackBlock(source + x * kSourcePixelBytes));
  }
  // The last block ends at the line's end; it may repeat pixels already
  // written, with the same bytes.
  const std::int32_t last = width - kBlockPixels;
  StoreExact(destination + last * kDestinationPixelBytes, PackBlock(source + last * kSourcePixelBytes));
}

}  // namespace usbdisp::pixel_kernels
