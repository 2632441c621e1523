// How the adapter's frame memory holds a picture, and the 1:1 value of its
// 2.14 scale format.
#pragma once
#include <cstdint>

namespace usbdisp {

// Every frame pixel takes 3 bytes, whatever the mode's depth.
constexpr std::uint32_t kFrameBytesPerPixel = 3;

constexpr std::uint16_t kScaleOneToOne = 0x4000;  // 1.0

}  // namespace usbdisp
