// The scaler line kernels with AVX2 and no gathers: the 128-bit window cut
// of the SSSE3 kernels, two blocks at once, one in each half of a 256-bit
// register with a window of its own. Blocks spread wider than a window,
// and the line's end, go to the portable kernel. Built with -mavx2 and
// called only inside an extended-state scope that reported AVX2.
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
// Two blocks of four 24-bit pixels: 24 bytes of a 32-byte store, whose
// last 8 bytes the next three pixels write again.
constexpr std::int32_t kHalf24 = 4;
constexpr std::int32_t kBlock24 = 2 * kHalf24;
constexpr std::int32_t kSpillPixels = 3;
constexpr std::int32_t kHalf16 = 8;
constexpr std::int32_t kBlock16 = 2 * kHalf16;
constexpr std::int32_t kHalfPairs = 4;
constexpr std::int32_t kBlockPairs = 2 * kHalfPairs;
constexpr std::int16_t kPairStartMask = ~3;
constexpr std::ptrdiff_t kColumnsPerPair = 2;
constexpr int kAny = 0;  // a permutation lane whose value is never stored
constexpr int kHighHalf = 0xF0;
constexpr int kLowHalves = 0x20;  // the low 128 bits of each register

// Two 32-byte windows, at `first` for the low half and `second` for the
// high half, cut by per-half offsets 0 to 31.
inline __m256i CutWindows(const std::uint8_t* first, const std::uint8_t* second, __m256i offsets) {
  const __m256i low = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
  const __m256i high = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + kHalfWindow))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + kHalfWindow)), 1);
  const __m256i fromSecond = _mm256_cmpgt_epi8(offsets, _mm256_set1_epi8(kHalfWindow - 1));
  const __m256i fromLow = _mm256_shuffle_epi8(low, _mm256_or_si256(offsets, fromSecond));
  const __m256i fromHigh = _mm256_shuffle_epi8(high, _mm256_sub_epi8(offsets, _mm256_set1_epi8(kHalfWindow)));
  return _mm256_or_si256(fromLow, fromHigh);
}

// The same from two 48-byte windows, offsets 0 to 47: for YUY2, whose
// pairs sample eight columns, two per pair, at up to a 3:1 shrink.
inline __m256i HalvesAt(const std::uint8_t* first, const std::uint8_t* second, std::int32_t offset) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + offset))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + offset)), 1);
}
inline __m256i CutWideWindows(const std::uint8_t* first, const std::uint8_t* second, __m256i offsets) {
  const __m256i last = _mm256_set1_epi8(kHalfWindow - 1);
  const __m256i middle = _mm256_sub_epi8(offsets, _mm256_set1_epi8(kHalfWindow));
  const __m256i third = _mm256_sub_epi8(offsets, _mm256_set1_epi8(kWindowBytes));
  const __m256i fromFirst =
      _mm256_shuffle_epi8(HalvesAt(first, second, 0), _mm256_or_si256(offsets, _mm256_cmpgt_epi8(offsets, last)));
  const __m256i fromMiddle = _mm256_shuffle_epi8(HalvesAt(first, second, kHalfWindow),
                                                 _mm256_or_si256(middle, _mm256_cmpgt_epi8(middle, last)));
  const __m256i fromThird = _mm256_shuffle_epi8(HalvesAt(first, second, kWindowBytes), third);
  return _mm256_or_si256(_mm256_or_si256(fromFirst, fromMiddle), fromThird);
}

// Each half's 16-bit words less the half's first word.
inline __m256i FromHalfStart(__m256i words) {
  return _mm256_sub_epi16(words, _mm256_shuffle_epi32(_mm256_shufflelo_epi16(words, 0), 0));
}

// Two blocks of four sampled columns, each as 32-bit words counted from
// its block's first column.
inline __m256i HalfPixels(const Column* columns) {
  const __m256i sampled = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(columns)));
  return _mm256_sub_epi32(sampled, _mm256_shuffle_epi32(sampled, 0));
}

// Window offsets of two blocks of four 24-bit output pixels, 12 bytes in
// each half, from 24-bit source pixels.
inline __m256i Offsets24(__m256i pixels) {
  const __m256i bytes = _mm256_add_epi32(pixels, _mm256_slli_epi32(pixels, 1));
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, -1, -1, -1, -1,  //
                                          0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, -1, -1, -1, -1);
  const __m256i within = _mm256_setr_epi8(0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 0, 0, 0,  //
                                          0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 0, 0, 0);
  return _mm256_add_epi8(_mm256_shuffle_epi8(bytes, spread), within);
}

// Eight 32-bit source pixels, four from each of two 8-pixel windows:
// whole words, so one permutation a window picks them, and each half's
// low 12 bytes then hold its pixels' blue, green and red.
inline __m256i Cut32To24(const std::uint8_t* first, const std::uint8_t* second, __m256i pixels) {
  const __m256i low = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first)), pixels);
  const __m256i high =
      _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(second)), pixels);
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  return _mm256_shuffle_epi8(_mm256_blend_epi32(low, high, kHighHalf), pack);
}

// The two halves' 12 bytes brought together as the first 24.
inline __m256i Join24(__m256i halves) {
  return _mm256_permutevar8x32_epi32(halves, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, kAny, kAny));
}

inline void Store24(std::uint8_t* destination, __m256i joined) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm256_castsi256_si128(joined));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + kHalfWindow), _mm256_extracti128_si256(joined, 1));
}

template <std::int32_t kSourceBytes>
void Sample24Row(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns, std::int32_t count,
                 std::uint32_t lineBytes, SampledRow portable) {
  constexpr std::int32_t kMaxSpan = (kWindowBytes - 3) / kSourceBytes;
  // Columns ascend: the blocks whose windows lie inside the line lead.
  std::int32_t end = count - count % kBlock24;
  while (end > 0 && std::size_t{columns[end - kHalf24]} * kSourceBytes + kWindowBytes > lineBytes) end -= kBlock24;
  const __m256i maxSpan = _mm256_set1_epi32(kMaxSpan);
  std::int32_t k = 0;
  for (; k < end; k += kBlock24) {
    std::uint8_t* out = destination + static_cast<std::size_t>(k) * kRgb24Bytes;
    const __m256i pixels = HalfPixels(columns + k);
    if (_mm256_testz_si256(_mm256_cmpgt_epi32(pixels, maxSpan), _mm256_cmpgt_epi32(pixels, maxSpan)) == 0) {
      portable(out, sourceLine, columns + k, kBlock24, lineBytes);
      continue;
    }
    const std::uint8_t* firstWindow = sourceLine + std::size_t{columns[k]} * kSourceBytes;
    const std::uint8_t* secondWindow = sourceLine + std::size_t{columns[k + kHalf24]} * kSourceBytes;
    const __m256i halves = kSourceBytes == 4 ? Cut32To24(firstWindow, secondWindow, pixels)
                                             : CutWindows(firstWindow, secondWindow, Offsets24(pixels));
    const __m256i joined = Join24(halves);
    if (k + kBlock24 + kSpillPixels <= count) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), joined);
    } else {
      Store24(out, joined);
    }
  }
  if (k < count) {
    portable(destination + static_cast<std::size_t>(k) * kRgb24Bytes, sourceLine, columns + k, count - k, lineBytes);
  }
}

// Window offsets of two blocks of eight 16-bit pixels.
inline __m256i Offsets16(const Column* columns) {
  const __m256i sampled = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns));
  const __m256i bytes = _mm256_slli_epi16(FromHalfStart(sampled), 1);
  const __m256i spread = _mm256_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14,  //
                                          0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14);
  const __m256i within = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,  //
                                          0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1);
  return _mm256_add_epi8(_mm256_shuffle_epi8(bytes, spread), within);
}

// Window offsets of two blocks of four destination pairs (see the SSSE3
// kernel); `leads` holds each half's lead in all its words.
inline __m256i OffsetsYuy2(const Column* columns, __m256i leads) {
  const __m256i sampled = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns));
  const __m256i luma = _mm256_add_epi16(_mm256_slli_epi16(FromHalfStart(sampled), 1), leads);
  const __m256i pairs = _mm256_and_si256(luma, _mm256_set1_epi16(kPairStartMask));
  const __m256i places = _mm256_packus_epi16(luma, pairs);
  const __m256i order = _mm256_setr_epi8(0, 9, 1, 9, 2, 11, 3, 11, 4, 13, 5, 13, 6, 15, 7, 15,  //
                                         0, 9, 1, 9, 2, 11, 3, 11, 4, 13, 5, 13, 6, 15, 7, 15);
  const __m256i within = _mm256_setr_epi8(0, 1, 0, 3, 0, 1, 0, 3, 0, 1, 0, 3, 0, 1, 0, 3,  //
                                          0, 1, 0, 3, 0, 1, 0, 3, 0, 1, 0, 3, 0, 1, 0, 3);
  return _mm256_add_epi8(_mm256_shuffle_epi8(places, order), within);
}

}  // namespace

void Sample32To24RowAvx2(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                         std::int32_t count, std::uint32_t lineBytes) {
  Sample24Row<4>(destination, sourceLine, columns, count, lineBytes, Sample32To24RowSsse3);
}

void Halve32To24RowAvx2(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                        std::int32_t count, std::uint32_t lineBytes) {
  if (count <= 0) return;
  // Sixteen source pixels make eight: the even words of two loads.
  constexpr std::size_t kBlockSourceBytes = std::size_t{2} * kBlock24 * 4;
  const __m256i evenWords = _mm256_setr_epi32(0, 2, 4, 6, kAny, kAny, kAny, kAny);
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const std::uint8_t* in = sourceLine + std::size_t{columns[0]} * 4;
  const std::size_t available = lineBytes - std::size_t{columns[0]} * 4;
  std::int32_t k = 0;
  for (; k + kBlock24 <= count && (static_cast<std::size_t>(k) * 2 * 4 + kBlockSourceBytes <= available); k += kBlock24) {
    const std::uint8_t* block = in + static_cast<std::size_t>(k) * 2 * 4;
    const __m256i low = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block)), evenWords);
    const __m256i high = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + kBlockSourceBytes / 2)), evenWords);
    const __m256i joined = Join24(_mm256_shuffle_epi8(_mm256_permute2x128_si256(low, high, kLowHalves), pack));
    std::uint8_t* out = destination + static_cast<std::size_t>(k) * kRgb24Bytes;
    if (k + kBlock24 + kSpillPixels <= count) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), joined);
    } else {
      Store24(out, joined);
    }
  }
  if (k < count) {
    Sample32To24RowPortable(destination + static_cast<std::size_t>(k) * kRgb24Bytes, sourceLine, columns + k,
                            count - k, lineBytes);
  }
}

void Sample24RowAvx2(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                     std::int32_t count, std::uint32_t lineBytes) {
  Sample24Row<3>(destination, sourceLine, columns, count, lineBytes, Sample24RowSsse3);
}

void Sample16RowAvx2(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                     std::int32_t count, std::uint32_t lineBytes) {
  constexpr std::int32_t kMaxSpan = (kWindowBytes - 2) / 2;
  std::int32_t k = 0;
  for (; k + kBlock16 <= count; k += kBlock16) {
    const std::size_t first = columns[k];
    const std::size_t second = columns[k + kHalf16];
    if (second * 2 + kWindowBytes > lineBytes) break;
    std::uint8_t* out = destination + static_cast<std::size_t>(k) * kRgb565Bytes;
    if (columns[k + kHalf16 - 1] - first > kMaxSpan || columns[k + kBlock16 - 1] - second > kMaxSpan) {
      Sample16RowSsse3(out, sourceLine, columns + k, kBlock16, lineBytes);
      continue;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        CutWindows(sourceLine + first * 2, sourceLine + second * 2, Offsets16(columns + k)));
  }
  Sample16RowSsse3(destination + static_cast<std::size_t>(k) * kRgb565Bytes, sourceLine, columns + k, count - k,
                   lineBytes);
}

void Yuy2RowAvx2(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                 std::int32_t pairs, std::uint32_t pairPhase, std::int32_t readableBytes) {
  constexpr std::int32_t kMaxSpan = (kWideWindowBytes - 4) / 2;
  const auto phase = static_cast<std::int32_t>(pairPhase);
  std::int32_t m = 0;
  for (; m + kBlockPairs <= pairs; m += kBlockPairs) {
    const Column* block = columns + kColumnsPerPair * m;
    const Column* upper = block + kColumnsPerPair * kHalfPairs;
    const std::int32_t lowLead = (2 * block[0] + phase) & 3;
    const std::int32_t highLead = (2 * upper[0] + phase) & 3;
    const std::int32_t lowWindow = 2 * block[0] - lowLead;
    const std::int32_t highWindow = 2 * upper[0] - highLead;
    if (highWindow + kWideWindowBytes > readableBytes) break;
    std::uint8_t* out = destination + static_cast<std::size_t>(m) * kPairBytes;
    if (upper[-1] - block[0] > kMaxSpan || upper[2 * kHalfPairs - 1] - upper[0] > kMaxSpan) {
      Yuy2RowPortable(out, sourceLine, block, kBlockPairs, pairPhase, readableBytes);
      continue;
    }
    const __m256i leads = _mm256_setr_m128i(_mm_set1_epi16(static_cast<std::int16_t>(lowLead)),
                                            _mm_set1_epi16(static_cast<std::int16_t>(highLead)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        CutWideWindows(sourceLine + lowWindow, sourceLine + highWindow, OffsetsYuy2(block, leads)));
  }
  Yuy2RowSsse3(destination + static_cast<std::size_t>(m) * kPairBytes, sourceLine, columns + kColumnsPerPair * m, pairs - m,
               pairPhase, readableBytes);
}

}  // namespace usbdisp::scale_kernels
