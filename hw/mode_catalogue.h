// The catalogue of display modes: which ModeNumbers exist and the size,
// depth and pixel format each one selects.
#pragma once
#include <cstdint>

#include "driver/device_extension.h"

namespace usbdisp {

// Pixel-format numbers, shared with the pixel-rectangle command.
constexpr std::uint32_t kPixelFormat8Bit = 5;
constexpr std::uint32_t kPixelFormat16Bit = 3;
constexpr std::uint32_t kPixelFormat24Bit = 6;
constexpr std::uint32_t kPixelFormat32Bit = 2;

// ModeNumbers at or above this name no mode.
constexpr std::uint32_t kModeNumberLimit = 96;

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
bool FindModeGeometry(std::uint32_t modeNumber, ModeGeometry* geometry);

// Records the mode's geometry in the device record; touches nothing for a
// ModeNumber outside the catalogue.
bool LookupMode(DeviceExtension* extension, std::uint32_t modeNumber);

}  // namespace usbdisp
