// The nearest-neighbour sampling shared by the scalers: ratios and products
// in single precision, truncated toward zero.
#pragma once
#include <cstdint>

namespace usbdisp::sampling {

// Sampled columns are computed once per call, in chunks of this many: 4 KiB
// of stack, which a kernel stack affords. Outputs up to this wide take one
// chunk, so each source line is read once, while it is in the cache.
constexpr std::int32_t kColumnChunk = 1024;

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
