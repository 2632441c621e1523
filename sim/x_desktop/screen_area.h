// A rectangle of a screen in pixels: its top-left corner and its size.
#pragma once
#include <cstdint>

namespace sim {

struct ScreenArea {
  std::uint32_t left;
  std::uint32_t top;
  std::uint32_t width;
  std::uint32_t height;
};

// Whether the area is not empty and lies inside a screen of this size.
constexpr bool InsideScreen(const ScreenArea& area, std::uint32_t width, std::uint32_t height) {
  return area.width != 0 && area.height != 0 && area.left < width && area.top < height &&
         area.width <= width - area.left && area.height <= height - area.top;
}

}  // namespace sim
