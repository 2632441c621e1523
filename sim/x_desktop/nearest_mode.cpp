#include "sim/x_desktop/nearest_mode.h"

#include "public/display_modes.h"

namespace sim {
namespace {

std::uint64_t Area(const usbdisp::PublishedMode& mode) { return std::uint64_t{mode.Width} * mode.Height; }

}  // namespace

std::optional<std::uint32_t> NearestModeNumber(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel) {
  const usbdisp::PublishedMode* holding = nullptr;  // the smallest that holds the screen
  const usbdisp::PublishedMode* largest = nullptr;
  for (const usbdisp::PublishedMode& mode : usbdisp::kPublishedModes) {
    if (mode.BitsPerPixel != bitsPerPixel || mode.NominalRateHz != usbdisp::kSixtyHertz) continue;
    if (mode.Width == width && mode.Height == height) return mode.Number;
    if (mode.Width >= width && mode.Height >= height && (holding == nullptr || Area(mode) < Area(*holding))) {
      holding = &mode;
    }
    if (largest == nullptr || Area(mode) > Area(*largest)) largest = &mode;
  }
  if (holding != nullptr) return holding->Number;
  if (largest != nullptr) return largest->Number;
  return std::nullopt;
}

}  // namespace sim
