// Brings up the adapter's frame-memory interface: clocks, a first write, and
// the interface phase from the "DDRPHASE" setting.
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "hw/pin_control.h"

namespace usbdisp {

constexpr std::uint8_t kDefaultDdrPhase = 0x98;

// The phase from the registry: a value of exactly one byte, else the default.
std::uint8_t ReadDdrPhase();

// At every start and return to full power, while the update worker is not
// running. Stores the phase in DdrPhase.
void InitFrameMemory(DeviceExtension* extension);

}  // namespace usbdisp
