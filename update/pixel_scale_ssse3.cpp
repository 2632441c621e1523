// The scaler line kernels with SSSE3 byte shuffles and no gathers. A block
// of destination pixels whose sampled columns lie close together (a shrink
// of about 2:1 at most, or any enlargement) is cut out of a 32-byte window
// of the source line with two shuffles, whose control comes from the
// columns. Blocks spread wider, and the line's end, where a window would
// reach past the line, go to the portable kernel. Built with -mssse3 and
// called only inside an extended-state scope that reported SSSE3.
#include <immintrin.h>

#include <cstddef>

#include "update/pixel_scale_kernels.h"

namespace usbdisp::scale_kernels {
namespace {

constexpr std::int32_t kWindowBytes = 32;
constexpr std::int32_t kHalfWindow = 16;
constexpr std::int32_t kWideWindowBytes = 48;
constexpr std::size_t kRgb24Bytes = 3;
constexpr std::size_t kRgb565Bytes = 2;
constexpr std::size_t kPairBytes = 4;
// A block of 24-bit output: four pixels, 12 bytes of a 16-byte store whose
// last 4 bytes the next two pixels write again.
constexpr std::int32_t kBlock24 = 4;
constexpr std::int32_t kSpillPixels = 2;
constexpr std::int32_t kBlock16 = 8;
constexpr std::int32_t kBlockPairs = 4;
constexpr std::int16_t kPairStartMask = ~3;
constexpr std::ptrdiff_t kColumnsPerPair = 2;

// The bytes of the 32-byte window at `at` that `offsets` (0 to 31) name.
inline __m128i CutWindow(const std::uint8_t* at, __m128i offsets) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + kHalfWindow));
  // Offsets into the second half get their top bit set for the first
  // (a zero byte); those into the first turn negative for the second.
  const __m128i second = _mm_cmpgt_epi8(offsets, _mm_set1_epi8(kHalfWindow - 1));
  const __m128i fromLow = _mm_shuffle_epi8(low, _mm_or_si128(offsets, second));
  const __m128i fromHigh = _mm_shuffle_epi8(high, _mm_sub_epi8(offsets, _mm_set1_epi8(kHalfWindow)));
  return _mm_or_si128(fromLow, fromHigh);
}

// The same from a 48-byte window, offsets 0 to 47: for YUY2, whose pairs
// sample eight columns, two per pair, at up to a 3:1 shrink.
inline __m128i CutWideWindow(const std::uint8_t* at, __m128i offsets) {
  const __m128i last = _mm_set1_epi8(kHalfWindow - 1);
  const __m128i second = _mm_sub_epi8(offsets, _mm_set1_epi8(kHalfWindow));
  const __m128i third = _mm_sub_epi8(offsets, _mm_set1_epi8(kWindowBytes));
  const __m128i fromFirst = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                             _mm_or_si128(offsets, _mm_cmpgt_epi8(offsets, last)));
  const __m128i fromSecond = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + kHalfWindow)),
                                              _mm_or_si128(second, _mm_cmpgt_epi8(second, last)));
  const __m128i fromThird =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + kWindowBytes)), third);
  return _mm_or_si128(_mm_or_si128(fromFirst, fromSecond), fromThird);
}

// Window offsets of the 12 bytes of four 24-bit output pixels; the columns
// are those of the block, the window starts at the first one's pixel.
template <std::int32_t kSourceBytes>
inline __m128i Offsets24(const Column* columns) {
  const __m128i sampled = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(columns));
  const __m128i pixels = _mm_sub_epi16(sampled, _mm_shufflelo_epi16(sampled, 0));
  // Times 4 or 3, by shifts.
  const __m128i twice = _mm_slli_epi16(pixels, 1);
  const __m128i bytes = kSourceBytes == 4 ? _mm_slli_epi16(twice, 1) : _mm_add_epi16(pixels, twice);
  const __m128i spread = _mm_setr_epi8(0, 0, 0, 2, 2, 2, 4, 4, 4, 6, 6, 6, -1, -1, -1, -1);
  const __m128i within = _mm_setr_epi8(0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 0, 0, 0);
  return _mm_add_epi8(_mm_shuffle_epi8(bytes, spread), within);
}

inline void Store12(std::uint8_t* destination, __m128i block) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), block);
  const int tail = _mm_cvtsi128_si32(_mm_srli_si128(block, 8));
  __builtin_memcpy(destination + 8, &tail, sizeof tail);
}

template <std::int32_t kSourceBytes>
void Sample24Row(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns, std::int32_t count,
                 std::uint32_t lineBytes, SampledRow portable) {
  // The block's last pixel ends inside the window.
  constexpr std::int32_t kMaxSpan = (kWindowBytes - 3) / kSourceBytes;
  std::int32_t k = 0;
  for (; k + kBlock24 <= count; k += kBlock24) {
    const std::size_t first = columns[k];
    if (first * kSourceBytes + kWindowBytes > lineBytes) break;
    std::uint8_t* out = destination + static_cast<std::size_t>(k) * kRgb24Bytes;
    if (columns[k + kBlock24 - 1] - first > kMaxSpan) {
      portable(out, sourceLine, columns + k, kBlock24, lineBytes);
      continue;
    }
    const __m128i pixels = CutWindow(sourceLine + first * kSourceBytes, Offsets24<kSourceBytes>(columns + k));
    if (k + kBlock24 + kSpillPixels <= count) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels);
    } else {
      Store12(out, pixels);
    }
  }
  if (k < count) {
    portable(destination + static_cast<std::size_t>(k) * kRgb24Bytes, sourceLine, columns + k, count - k, lineBytes);
  }
}

// Window offsets of the 16 bytes of eight 16-bit pixels.
inline __m128i Offsets16(const Column* columns) {
  const __m128i sampled = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns));
  const __m128i firstColumn = _mm_shuffle_epi32(_mm_shufflelo_epi16(sampled, 0), 0);
  const __m128i bytes = _mm_slli_epi16(_mm_sub_epi16(sampled, firstColumn), 1);
  const __m128i spread = _mm_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14);
  const __m128i within = _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1);
  return _mm_add_epi8(_mm_shuffle_epi8(bytes, spread), within);
}

// Window offsets of four destination pairs from eight columns: each pair
// is the first pixel's Y, then the U, Y and V of the second pixel, its U
// and V from the pair holding it. `lead` is the first pixel's distance
// from its pair's start (0 or 2), where the window starts.
inline __m128i OffsetsYuy2(const Column* columns, std::int16_t lead) {
  const __m128i sampled = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns));
  const __m128i firstColumn = _mm_shuffle_epi32(_mm_shufflelo_epi16(sampled, 0), 0);
  const __m128i luma = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(sampled, firstColumn), 1), _mm_set1_epi16(lead));
  const __m128i pairs = _mm_and_si128(luma, _mm_set1_epi16(kPairStartMask));
  // Bytes 0 to 7: each pixel's Y; 8 to 15: its pair's start.
  const __m128i places = _mm_packus_epi16(luma, pairs);
  const __m128i order = _mm_setr_epi8(0, 9, 1, 9, 2, 11, 3, 11, 4, 13, 5, 13, 6, 15, 7, 15);
  const __m128i within = _mm_setr_epi8(0, 1, 0, 3, 0, 1, 0, 3, 0, 1, 0, 3, 0, 1, 0, 3);
  return _mm_add_epi8(_mm_shuffle_epi8(places, order), within);
}

}  // namespace

void Sample32To24RowSsse3(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                          std::int32_t count, std::uint32_t lineBytes) {
  Sample24Row<4>(destination, sourceLine, columns, count, lineBytes, Sample32To24RowPortable);
}

void Sample24RowSsse3(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                      std::int32_t count, std::uint32_t lineBytes) {
  Sample24Row<3>(destination, sourceLine, columns, count, lineBytes, Sample24RowPortable);
}

void Sample16RowSsse3(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                      std::int32_t count, std::uint32_t lineBytes) {
  constexpr std::int32_t kMaxSpan = (kWindowBytes - 2) / 2;
  std::int32_t k = 0;
  for (; k + kBlock16 <= count; k += kBlock16) {
    const std::size_t first = columns[k];
    if (first * 2 + kWindowBytes > lineBytes) break;
    std::uint8_t* out = destination + static_cast<std::size_t>(k) * kRgb565Bytes;
    if (columns[k + kBlock16 - 1] - first > kMaxSpan) {
      Sample16RowPortable(out, sourceLine, columns + k, kBlock16, lineBytes);
      continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), CutWindow(sourceLine + first * 2, Offsets16(columns + k)));
  }
  Sample16RowPortable(destination + static_cast<std::size_t>(k) * kRgb565Bytes, sourceLine, columns + k, count - k,
                      lineBytes);
}

void Yuy2RowSsse3(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                  std::int32_t pairs, std::uint32_t pairPhase, std::int32_t readableBytes) {
  // The last pixel's V (3 bytes past its pair's start) inside the window.
  constexpr std::int32_t kMaxSpan = (kWideWindowBytes - 4) / 2;
  const auto phase = static_cast<std::int32_t>(pairPhase);
  std::int32_t m = 0;
  for (; m + kBlockPairs <= pairs; m += kBlockPairs) {
    const Column* block = columns + kColumnsPerPair * m;
    const std::int32_t lead = (2 * block[0] + phase) & 3;
    const std::int32_t window = 2 * block[0] - lead;  // from sourceLine; −2 at most before it
    if (window + kWideWindowBytes > readableBytes) break;
    std::uint8_t* out = destination + static_cast<std::size_t>(m) * kPairBytes;
    if (block[2 * kBlockPairs - 1] - block[0] > kMaxSpan) {
      Yuy2RowPortable(out, sourceLine, block, kBlockPairs, pairPhase, readableBytes);
      continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     CutWideWindow(sourceLine + window, OffsetsYuy2(block, static_cast<std::int16_t>(lead))));
  }
  Yuy2RowPortable(destination + static_cast<std::size_t>(m) * kPairBytes, sourceLine, columns + kColumnsPerPair * m, pairs - m,
                  pairPhase, readableBytes);
}

}  // namespace usbdisp::scale_kernels
