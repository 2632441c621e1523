// The two 8 MiB staging buffers the update engine copies pixels into: taken
// at add-device and again at a start after a stop, released at stop and
// removal.
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

// Takes one buffer with its MDL, locked. On failure (no memory, no MDL, pages
// that cannot be locked) nothing is left allocated.
[[nodiscard]] bool TakeStagingBuffer(std::uint8_t** buffer, plat::Mdl** mdl, bool* locked);
void ReleaseStagingBuffer(std::uint8_t** buffer, plat::Mdl** mdl, bool* locked);

// Takes whichever of the two buffers is missing. False when one could not
// be had; what was taken stays for ReleaseStagingBuffers.
[[nodiscard]] bool TakeStagingBuffers(DeviceExtension* extension);
void ReleaseStagingBuffers(DeviceExtension* extension);

}  // namespace usbdisp
