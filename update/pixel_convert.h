// 32-bit to 24-bit pixel conversion: each 4-byte pixel (blue, green, red,
// ignored) becomes 3 bytes (blue, green, red). Source and destination must
// not overlap; a width or height of zero or less writes nothing.
#pragma once
#include <cstdint>

namespace usbdisp {

void Convert32To24(std::uint8_t* destination, const std::uint8_t* source, std::int32_t destinationStep,
                   std::int32_t sourceStep, std::int32_t width, std::int32_t height);

}  // namespace usbdisp
