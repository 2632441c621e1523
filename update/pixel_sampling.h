// The nearest-neighbour sampling shared by the scalers: ratios and products
// in single precision, truncated toward zero.
#pragma once
#include <cstdint>

namespace usbdisp::sampling {

// Sampled columns are computed once per call, as 16-bit source pixel
// numbers, in chunks of this many: 3.75 KiB of stack, which keeps the
// scaler's frame under a page (no stack probe in the kernel build). Every
// screen width, 1920 at most, fits one chunk, so lines are worked whole and
// each source line streams in once.
using Column = std::uint16_t;
constexpr std::int32_t kColumnChunk = 1920;
// Sources up to this wide have every sampled column fit a Column: with
// destinations narrower than kExactFloatIntegers the product of the last
// column and the ratio never rounds up past the source width.
constexpr std::uint32_t kMaxColumnSourceWidth = 0xFFFF;
// Single precision holds every integer up to here exactly.
constexpr std::uint32_t kExactFloatIntegers = 1u << 24;

inline bool ColumnsFit(std::uint32_t sourceWidth, std::int32_t destinationWidth) {
  return sourceWidth <= kMaxColumnSourceWidth && static_cast<std::uint32_t>(destinationWidth) < kExactFloatIntegers;
}

inline float Ratio(std::uint32_t sourceSize, std::int32_t destinationSize) {
  return static_cast<float>(sourceSize) / static_cast<float>(static_cast<std::uint32_t>(destinationSize));
}

// The integer part of index × ratio, the product in single precision.
inline std::int64_t Sample(std::int32_t index, float ratio) {
  return static_cast<std::int64_t>(static_cast<float>(index) * ratio);
}

inline std::int64_t Magnitude(std::int64_t value) { return value < 0 ? -value : value; }

inline std::int32_t ChunkLength(std::int32_t first, std::int32_t total) {
  return total - first < kColumnChunk ? total - first : kColumnChunk;
}

}  // namespace usbdisp::sampling
