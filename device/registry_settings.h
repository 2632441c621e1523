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

// The UpdateEncoding setting: a REG_DWORD of 0 (plain), 1 (skip unchanged
// pixels) or 2 (skip and stretch flat runs). A missing value, one of
// another size or one above 2 reads as 0, so the wire stays as it was.
constexpr std::uint32_t kUpdateEncodingPlain = 0;
constexpr std::uint32_t kUpdateEncodingSkip = 1;
constexpr std::uint32_t kUpdateEncodingStretch = 2;
std::uint32_t ReadUpdateEncoding();

// "PixelKernels" (32 bits): which form of the pixel kernels runs; 0, or no
// value of four bytes, lets the update engine choose per processor.
std::uint32_t ReadPixelKernelsSetting();

}  // namespace usbdisp
