// Register transactions with a device on the adapter's I2C bus. The caller
// holds the DeviceMutex and has run I2cInit. A device that does not
// acknowledge its address gets one recovery and one retry.
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

// Writes one register; reports success even when the device never answered.
[[nodiscard]] bool I2cWriteRegister(DeviceExtension* extension, std::uint8_t address, std::uint8_t reg,
                                    std::uint8_t value);
// Writes `count` bytes to consecutive registers (wrapping at 256): single
// writes up to the first register's offset within its group of eight, then
// bursts of eight, then one burst for the rest. False when a burst was not
// acknowledged at its address; the bytes before it stay written.
[[nodiscard]] bool I2cWriteBlock(DeviceExtension* extension, std::uint8_t address, std::uint8_t first,
                                 std::uint16_t count, const std::uint8_t* bytes);
// Reads `count` (1..kI2cMaxReadCount) bytes from consecutive registers into
// out, which is zero-filled first so a byte whose receive failed reads 0.
// False when an address phase fails or the count is out of range.
[[nodiscard]] bool I2cReadBlock(DeviceExtension* extension, std::uint8_t address, std::uint8_t reg, std::uint32_t count,
                                std::uint8_t* out);

}  // namespace usbdisp
