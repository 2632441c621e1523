// The interchangeable row kernels of the 32-to-24-bit conversion, one per
// instruction set. The public routine runs the form chosen for the
// processor; tests call each directly to prove they write the same bytes.
// The vector kernels may run only inside a plat::ExtendedStateScope that
// reported their feature.
#pragma once
#include <cstdint>

#include "update/pixel_kernel_choice.h"

namespace usbdisp::pixel_kernels {

// Converts one line of `width` pixels from 32 to 24 bits.
using Convert32To24Row = void (*)(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width);

void Convert32To24RowPortable(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width);
void Convert32To24RowSsse3(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width);
void Convert32To24RowAvx2(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width);

// The kernel of a form the processor allows (the family has no gather form).
Convert32To24Row PickConvert32To24Row(Form form);

}  // namespace usbdisp::pixel_kernels
