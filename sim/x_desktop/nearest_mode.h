// The catalogue mode that best shows a screen of a given size and depth.
#pragma once
#include <cstdint>
#include <optional>

namespace sim {

// A 60 Hz mode of the same depth: the screen's own size if the catalogue
// has it, else the smallest mode that holds the whole screen, else the
// largest mode (the screen is then cut to it). Nothing for a depth the
// catalogue lacks.
std::optional<std::uint32_t> NearestModeNumber(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel);

}  // namespace sim
