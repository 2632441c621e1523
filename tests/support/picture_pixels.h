// The tests' own reading of stored pixels and of the adapter's stretch,
// shared by the screen model, the overlay and image expectations and the
// emulator's picture tests: written from the protocol's meaning, apart from
// the emulator's and the driver's code, so a slip on either side shows.
#pragma once
#include <algorithm>
#include <cstdint>

namespace usbdisp::testing {

// A stored pixel: blue, green, red.
struct Bgr {
  std::uint8_t b, g, r;
  bool operator==(const Bgr&) const = default;
};

// A 5-6-5 word with each component moved to the top of its byte, the low
// bits zero: how the adapter stores it and how its colour keys compare.
inline Bgr Widen565(std::uint32_t word) {
  return {static_cast<std::uint8_t>((word & 0x1F) << 3), static_cast<std::uint8_t>(((word >> 5) & 0x3F) << 2),
          static_cast<std::uint8_t>(((word >> 11) & 0x1F) << 3)};
}

// Bits of the adapter's fixed-point scale factors below the point.
inline constexpr std::uint32_t kScaleFractionBits = 14;

// The sent pixel the adapter shows at place j of a stretched line or
// column, for a 2.14 factor; never past the last sent one.
inline std::uint32_t StretchedIndex(std::uint32_t j, std::uint32_t factor, std::uint32_t sentSize) {
  return std::min<std::uint32_t>(static_cast<std::uint32_t>((std::uint64_t{j} * factor) >> kScaleFractionBits),
                                 sentSize - 1);
}

}  // namespace usbdisp::testing
