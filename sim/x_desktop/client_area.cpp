#include "sim/x_desktop/client_area.h"

#include <algorithm>

namespace sim {
namespace {

constexpr std::uint32_t kBitsPerByte = 8;

}  // namespace

std::optional<ScreenArea> AreaOnDesktop(const KernelDisplayClient& client, const ScreenArea& area) {
  const std::uint32_t width = client.Width(), height = client.Height();
  if (area.width == 0 || area.height == 0 || area.left >= width || area.top >= height) return std::nullopt;
  return ScreenArea{area.left, area.top, std::min(area.width, width - area.left), std::min(area.height, height - area.top)};
}

std::uint8_t* DesktopPixels(KernelDisplayClient& client, const ScreenArea& area, std::size_t* stride) {
  const std::size_t bytesPerPixel = client.BitsPerPixel() / kBitsPerByte;
  *stride = std::size_t{client.Width()} * bytesPerPixel;
  return client.Pixels() + std::size_t{area.top} * *stride + std::size_t{area.left} * bytesPerPixel;
}

void PostArea(KernelDisplayClient& client, const ScreenArea& area) {
  client.Post({static_cast<std::int32_t>(area.left), static_cast<std::int32_t>(area.top),
               static_cast<std::int32_t>(area.left + area.width), static_cast<std::int32_t>(area.top + area.height)});
}

}  // namespace sim
