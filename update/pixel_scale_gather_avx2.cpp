// The scaler line kernels with AVX2 gathers: one gather fetches eight
// sampled pixels by their columns, byte shuffles pack them. Fast where a
// processor gathers in a few cycles, slow where gathers are microcoded.
// Built with -mavx2 and called only inside an extended-state scope that
// reported AVX2.
#include <immintrin.h>

#include <cstddef>

#include "update/pixel_scale_kernels.h"

namespace usbdisp::scale_kernels {
namespace {

constexpr std::int32_t kBlockPixels = 8;
constexpr int kByteOffsets = 1;  // gather scale: the offsets count bytes
constexpr std::int32_t kRgb32Bytes = 4;
constexpr std::ptrdiff_t kRgb24Bytes = 3;
constexpr std::ptrdiff_t kRgb565Bytes = 2;
constexpr std::int32_t kYuy2PixelBytes = 2;
constexpr std::ptrdiff_t kPairBytes = 4;
constexpr std::ptrdiff_t kColumnsPerPair = 2;
constexpr std::int32_t kBlockPairs = kBlockPixels / 2;
// A 32-byte store writes 8 bytes past a block's 24: the block may use it
// only while three more pixels of the line follow and overwrite them.
constexpr std::int32_t kSpillPixels = 3;
// Junk lanes of a permutation: their value is never stored.
constexpr int kAny = 0;
// Both 128-bit halves: quadwords 0, 2, 1, 3.
constexpr int kInterleaveHalves = 0xD8;
// Blend mask: the odd 32-bit words from the second register.
constexpr int kOddWords = 0xAA;
constexpr std::int32_t kLowHalfword = 0xFFFF;
constexpr std::int32_t kLowByte = 0xFF;
constexpr std::int32_t kPairStartMask = ~3;
constexpr std::int32_t kSecondYByte = 2;
constexpr std::int32_t kUvBytes = static_cast<std::int32_t>(0xFF00FF00u);
constexpr int kBitsPerByteShift = 3;
constexpr int kSecondYShift = 16;
constexpr int kWordBits = 32;
// Gathers keep the line's cache misses from overlapping well; asking for the
// sampled pixel this far ahead (a few cache lines of a full-frame source)
// keeps the source streaming in. Downscales of large frames gain a tenth.
constexpr std::int32_t kPrefetchPixels24 = 64;
constexpr std::int32_t kPrefetchPixels16 = 96;
// The gather loops are unrolled (the pragmas below): more gathers in flight
// between loop branches, a tenth faster again.

inline void Prefetch(const std::uint8_t* sourceLine, const Column* columns, std::int32_t k, std::int32_t count,
                     std::ptrdiff_t sourceBytes) {
  if (k < count) _mm_prefetch(reinterpret_cast<const char*>(sourceLine + columns[k] * sourceBytes), _MM_HINT_T0);
}

// Byte offsets of the eight sampled pixels from `columns` on.
template <std::int32_t kSourceBytes>
inline __m256i LoadOffsets(const Column* columns) {
  const __m256i pixels = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(columns)));
  if constexpr (kSourceBytes == kRgb32Bytes) return _mm256_slli_epi32(pixels, 2);
  if constexpr (kSourceBytes == kRgb24Bytes) return _mm256_add_epi32(pixels, _mm256_slli_epi32(pixels, 1));
  return _mm256_slli_epi32(pixels, 1);
}

inline __m256i Gather(const std::uint8_t* sourceLine, __m256i offsets) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(sourceLine), offsets, kByteOffsets);
}

// The low three bytes of eight words, packed into the first 24 bytes.
inline __m256i Pack24(__m256i words) {
  const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                         0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, kAny, kAny);
  return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, order), lanes);
}

inline void Store24Exact(std::uint8_t* destination, __m256i packed) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm256_castsi256_si128(packed));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + 16), _mm256_extracti128_si256(packed, 1));
}

// The low halfwords of two sets of eight words, in order.
inline __m256i Pack16(__m256i first, __m256i second) {
  const __m256i mask = _mm256_set1_epi32(kLowHalfword);
  const __m256i packed = _mm256_packus_epi32(_mm256_and_si256(first, mask), _mm256_and_si256(second, mask));
  return _mm256_permute4x64_epi64(packed, kInterleaveHalves);
}

inline void Store16Block(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                         std::int32_t k) {
  const __m256i words = Gather(sourceLine, LoadOffsets<kRgb565Bytes>(columns + k));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + k * kRgb565Bytes),
                   _mm256_castsi256_si128(Pack16(words, words)));
}

// Lines shorter than a block go to the portable kernel.
template <std::int32_t kSourceBytes>
void Sample24Row(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns, std::int32_t count,
                 std::uint32_t lineBytes, SampledRow portable) {
  if (count < kBlockPixels) {
    portable(destination, sourceLine, columns, count, lineBytes);
    return;
  }
  std::int32_t k = 0;
#pragma GCC unroll 4
  for (; k + kBlockPixels + kSpillPixels <= count; k += kBlockPixels) {
    Prefetch(sourceLine, columns, k + kPrefetchPixels24, count, kSourceBytes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + k * kRgb24Bytes),
                        Pack24(Gather(sourceLine, LoadOffsets<kSourceBytes>(columns + k))));
  }
  for (; k + kBlockPixels <= count; k += kBlockPixels) {
    Store24Exact(destination + k * kRgb24Bytes, Pack24(Gather(sourceLine, LoadOffsets<kSourceBytes>(columns + k))));
  }
  // The last block ends at the line's end; it may repeat pixels already
  // written, with the same bytes.
  if (k < count) {
    const std::int32_t last = count - kBlockPixels;
    Store24Exact(destination + last * kRgb24Bytes,
                 Pack24(Gather(sourceLine, LoadOffsets<kSourceBytes>(columns + last))));
  }
}

}  // namespace

void Sample32To24RowGather(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                           std::int32_t count, std::uint32_t lineBytes) {
  Sample24Row<kRgb32Bytes>(destination, sourceLine, columns, count, lineBytes, Sample32To24RowPortable);
}

void Sample24RowGather(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                       std::int32_t count, std::uint32_t lineBytes) {
  Sample24Row<kRgb24Bytes>(destination, sourceLine, columns, count, lineBytes, Sample24RowPortable);
}

void Sample16RowGather(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                       std::int32_t count, std::uint32_t lineBytes) {
  if (count < kBlockPixels) {
    Sample16RowPortable(destination, sourceLine, columns, count, lineBytes);
    return;
  }
  std::int32_t k = 0;
#pragma GCC unroll 2
  for (; k + 2 * kBlockPixels <= count; k += 2 * kBlockPixels) {
    Prefetch(sourceLine, columns, k + kPrefetchPixels16, count, kRgb565Bytes);
    const __m256i first = Gather(sourceLine, LoadOffsets<kRgb565Bytes>(columns + k));
    const __m256i second = Gather(sourceLine, LoadOffsets<kRgb565Bytes>(columns + k + kBlockPixels));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + k * kRgb565Bytes), Pack16(first, second));
  }
  // At most two blocks of eight remain; the last ends at the line's end and
  // may repeat pixels already written, with the same bytes.
  if (k + kBlockPixels <= count) {
    Store16Block(destination, sourceLine, columns, k);
    k += kBlockPixels;
  }
  if (k < count) Store16Block(destination, sourceLine, columns, count - kBlockPixels);
}

void Yuy2RowGather(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                   std::int32_t pairs, std::uint32_t pairPhase, std::int32_t readableBytes) {
  const __m256i phase = _mm256_set1_epi32(static_cast<std::int32_t>(pairPhase));
  const __m256i pairStart = _mm256_set1_epi32(kPairStartMask);
  const __m256i secondY = _mm256_set1_epi32(kSecondYByte);
  const __m256i lowByte = _mm256_set1_epi32(kLowByte);
  const __m256i uv = _mm256_set1_epi32(kUvBytes);
  const __m256i evenWords = _mm256_setr_epi32(0, 2, 4, 6, kAny, kAny, kAny, kAny);
  std::int32_t m = 0;
#pragma GCC unroll 4
  for (; m + kBlockPairs <= pairs; m += kBlockPairs) {
    // Each pixel's byte from its pair's start, and the pair words.
    const __m256i place = _mm256_add_epi32(LoadOffsets<kYuy2PixelBytes>(columns + kColumnsPerPair * m), phase);
    const __m256i words = Gather(sourceLine, _mm256_sub_epi32(_mm256_and_si256(place, pairStart), phase));
    const __m256i shift = _mm256_slli_epi32(_mm256_and_si256(place, secondY), kBitsPerByteShift);
    const __m256i y = _mm256_and_si256(_mm256_srlv_epi32(words, shift), lowByte);
    // Even words: the first pixel's Y. Odd words: the second pixel's Y with
    // the U and V of its pair. Each destination pair is the two ORed.
    const __m256i second = _mm256_or_si256(_mm256_slli_epi32(y, kSecondYShift), _mm256_and_si256(words, uv));
    const __m256i halves = _mm256_blend_epi32(y, second, kOddWords);
    const __m256i merged = _mm256_or_si256(halves, _mm256_srli_epi64(halves, kWordBits));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + m * kPairBytes),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(merged, evenWords)));
  }
  Yuy2RowPortable(destination + m * kPairBytes, sourceLine, columns + kColumnsPerPair * m, pairs - m, pairPhase, readableBytes);
}

}  // namespace usbdisp::scale_kernels
