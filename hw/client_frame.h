// Derives the size of the display client's frame buffer from the mode just
// set, the desktop rotation, and the second client's scaling and source
// window.
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

// Quarter turns that make the desktop as tall as the mode is wide.
constexpr std::uint32_t kRotationQuarter = 1;
constexpr std::uint32_t kRotationThreeQuarters = 3;

// Words of the ScalingRecord read here.
constexpr std::uint32_t kScalingWidthWord = 0;
constexpr std::uint32_t kScalingHeightWord = 1;
constexpr std::uint32_t kScalingEnabledWord = 6;

// Half the room left around a smaller source, 0 when it does not fit.
constexpr std::uint32_t CenterOffset(std::uint32_t modeSize, std::uint32_t sourceSize) {
  return sourceSize < modeSize ? (modeSize - sourceSize) / 2 : 0;
}

// Expects ModeWidth, ModeHeight, BitsPerPixel, VisibleWidth and VisibleHeight
// as LookupMode left them; writes VisibleWidth, VisibleHeight,
// SourceBitsPerPixel, FramePitch and, with a source window, CenterOffsetX/Y.
void DeriveClientFrame(DeviceExtension* extension);

}  // namespace usbdisp
