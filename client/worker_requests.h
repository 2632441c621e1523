// The one-deep requests a client leaves for the update worker: the overlay
// frame and the display output state.
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

// Slot 11: keeps the newest 80-byte overlay request for the worker; one
// the worker has not taken yet is overwritten.
[[nodiscard]] bool PostOverlayRequest(plat::DeviceObject* device, const std::uint8_t* request);

// Slot 13: switches the display output. While a worker runs it carries the
// change out between its transfers; otherwise the registers are written
// here. True once working.
[[nodiscard]] bool SetDisplayPower(plat::DeviceObject* device, bool on);

}  // namespace usbdisp
