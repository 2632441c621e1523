// Self-locking I2C transactions: each refuses at once unless the device is
// working, then holds an outstanding-I/O reference and the DeviceMutex (at
// most 2 seconds' wait) for the whole transaction, and starts with I2cInit.
// Neither raw transaction nor the probe retries a refused address.
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

// Byte count a raw read header asks for: its count byte, 0 standing for 256.
std::uint32_t I2cCommandReadLength(const std::uint8_t* header);
// Raw command read: the address byte (0xB2 goes out as 0xF2) and three more
// header bytes, then I2cCommandReadLength(header) bytes received into out,
// which must hold that many.
[[nodiscard]] bool I2cCommandRead(DeviceExtension* extension, const std::uint8_t* header, std::uint8_t* out);
// Raw command write of `length` (at least 4) bytes, the first being the address.
[[nodiscard]] bool I2cCommandWrite(DeviceExtension* extension, const std::uint8_t* bytes, std::uint32_t length);
// True when the companion device acknowledges its address. Leaves the bus
// without a stop; the next transaction starts afresh with I2cInit.
[[nodiscard]] bool ProbeCompanionDevice(DeviceExtension* extension);

}  // namespace usbdisp
