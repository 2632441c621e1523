// The driver's one reader of settings: values directly under its service key.
#pragma once
#include <cstdint>

#include "platform/types.h"

namespace usbdisp {

// The copy of the driver's service-key path, zero-terminated; kept by the
// driver entry, freed at unload.
extern plat::UnicodeString ServiceKeyPath;

// On success *capacity becomes the number of bytes stored.
[[nodiscard]] bool ReadRegistryValue(const char16_t* valueName, void* destination, std::uint32_t* capacity);

// "PixelKernels" (32 bits): which form of the pixel kernels runs; 0, or no
// value of four bytes, lets the update engine choose per processor.
std::uint32_t ReadPixelKernelsSetting();

}  // namespace usbdisp
