// Colour bars over a whole mode, painted the way a tool does it: a
// rectangle header, then the pixel bytes, one band of lines at a time.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/device_channel.h"

namespace tools {

struct Rgb {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

// The classic eight bars, left to right.
inline constexpr std::array<Rgb, 8> kColourBars = {{
    {0xFF, 0xFF, 0xFF},  // white
    {0xFF, 0xFF, 0x00},  // yellow
    {0x00, 0xFF, 0xFF},  // cyan
    {0x00, 0xFF, 0x00},  // green
    {0xFF, 0x00, 0xFF},  // magenta
    {0xFF, 0x00, 0x00},  // red
    {0x00, 0x00, 0xFF},  // blue
    {0x00, 0x00, 0x00},  // black
}};

// One line of the bars as 24-bit pixels, blue, green, red.
std::vector<std::uint8_t> ColourBarLine(std::uint32_t width);

struct Band {
  std::uint32_t top;
  std::uint32_t lines;
};
// Bands of whole lines covering the height, each at most maxBytes of
// 24-bit pixels (at least one line).
std::vector<Band> PlanBands(std::uint32_t width, std::uint32_t height, std::size_t maxBytes);

// Keeps each data request a reasonable size: a quarter of a MiB.
constexpr std::size_t kBandBytes = std::size_t{256} * 1024;

struct PaintReport {
  std::size_t bands;
  std::size_t bytes;
};
// Sends every band with IOCTL_SEND_RECTANGLE_HEADER and then its pixels with
// IOCTL_WRITE_DATA (or IOCTL_WRITE_DATA_DIRECT). Throws ToolError when a
// request fails.
PaintReport PaintColourBars(DeviceChannel& channel, std::uint32_t width, std::uint32_t height, bool direct);

}  // namespace tools
