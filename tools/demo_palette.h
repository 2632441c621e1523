// The colour table the demo's client loads for an 8-bit desktop, and the
// index of the nearest entry for a colour. Entries 0 to 215 are a 6x6x6
// colour cube over the levels 0, 51, ..., 255 (index 36 r + 6 g + b, each
// level 0 to 5); entries 216 to 255 are 40 greys spaced evenly between
// black and white, so gradients and text stay smooth. Entry 0 is black, the
// colour a cleared frame shows.
#pragma once
#include <array>
#include <cstdint>

namespace tools {

inline constexpr std::size_t kPaletteEntries = 256;
// Three runs of 256: the reds, then the greens, then the blues.
using ColourTable = std::array<std::uint8_t, 3 * kPaletteEntries>;

const ColourTable& DemoPalette();
// The entry nearest to 0xRRGGBB (least squared distance; the cube on a tie).
std::uint8_t NearestPaletteIndex(std::uint32_t rgb);
// Entry `index` of a table as 0xRRGGBB.
std::uint32_t PaletteColour(const ColourTable& table, std::uint8_t index);

}  // namespace tools
