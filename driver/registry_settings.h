// The driver's one reader of settings: values directly under its service key.
#pragma once
#include <cstdint>

namespace usbdisp {

// On success *capacity becomes the number of bytes stored.
bool ReadRegistryValue(const char16_t* valueName, void* destination, std::uint32_t* capacity);

}  // namespace usbdisp
