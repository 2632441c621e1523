// The monitor's preferred timing: the first detailed timing descriptor of
// its EDID block.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

namespace tools {

struct PreferredTiming {
  std::uint32_t width;
  std::uint32_t height;
  double refreshHz;
};

// Empty when the block is short or its first descriptor is not a timing.
std::optional<PreferredTiming> FindPreferredTiming(std::span<const std::uint8_t> edid);

}  // namespace tools
