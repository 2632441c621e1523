// The catalogue of display modes: which ModeNumbers exist and the size,
// depth and pixel format each one selects.
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "public/display_modes.h"
#include "public/pixel_formats.h"

namespace usbdisp {

// ModeNumbers at or above this name no mode.
constexpr std::uint32_t kModeNumberLimit = kModeNumberCount;

// What a ModeNumber selects. ModeWidth differs from VisibleWidth only where
// the adapter's frame lines are longer than the visible ones.
struct ModeGeometry {
  std::uint32_t PixelFormat;
  std::uint32_t BitsPerPixel;
  std::uint32_t VisibleWidth;
  std::uint32_t VisibleHeight;
  std::uint32_t ModeWidth;
  std::uint32_t ModeHeight;
};

// Fills *geometry and returns true for a ModeNumber of the catalogue;
// returns false and leaves *geometry alone otherwise.
[[nodiscard]] bool FindModeGeometry(std::uint32_t modeNumber, ModeGeometry* geometry);

// Records the mode's geometry in the device record; touches nothing for a
// ModeNumber outside the catalogue.
[[nodiscard]] bool LookupMode(DeviceExtension* extension, std::uint32_t modeNumber);

}  // namespace usbdisp
