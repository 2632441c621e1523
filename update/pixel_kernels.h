// The interchangeable row kernels behind the pixel routines, one per
// instruction set. The public routines pick one per call; tests call each
// directly to prove they write the same bytes. The vector kernels may run
// only inside a plat::ExtendedStateScope that reported their feature.
#pragma once
#include <cstdint>

namespace usbdisp::pixel_kernels {

// Converts one line of `width` pixels from 32 to 24 bits.
using Convert32To24Row = void (*)(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width);

void Convert32To24RowPortable(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width);
void Convert32To24RowSsse3(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width);
void Convert32To24RowAvx2(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width);

// The best kernel that the given plat::kVector* features allow.
Convert32To24Row PickConvert32To24Row(std::uint32_t features);

}  // namespace usbdisp::pixel_kernels
