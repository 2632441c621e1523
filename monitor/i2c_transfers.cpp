#include "monitor/i2c_transfers.h"

#include "monitor/i2c_bus.h"
#include "monitor/i2c_registers.h"
#include "platform/sync.h"

namespace usbdisp {
namespace {

// Address phase with one recovery and one retry.
bool StartWithRetry(DeviceExtension* extension, std::uint8_t address) {
  if (I2cStart(extension, address)) return true;
  I2cRecover(extension, address);
  plat::Delay(kI2cRetryDelayUs);
  return I2cStart(extension, address);
}

// One addressed burst: register byte, then `length` data bytes from
// bytes[*index] on; *index advances past them. Acknowledges after the address
// are not examined.
bool WriteBurst(DeviceExtension* extension, std::uint8_t address, std::uint8_t first, const std::uint8_t* bytes,
                std::uint32_t* index, std::uint32_t length) {
  if (!StartWithRetry(extension, address)) {
    I2cStop(extension);
    plat::Delay(kI2cRetryDelayUs);
    return false;
  }
  (void)I2cSend(extension, kI2cCmdTransmit, static_cast<std::uint8_t>(first + *index));
  for (std::uint32_t sent = 0; sent < length; ++sent, ++*index) {
    (void)I2cSend(extension, kI2cCmdTransmit, bytes[*index]);
  }
  I2cStop(extension);
  plat::Delay(kI2cRetryDelayUs);
  return true;
}

}  // namespace

bool I2cWriteRegister(DeviceExtension* extension, std::uint8_t address, std::uint8_t reg, std::uint8_t value) {
  // No device answered the address: the value went nowhere, so say so.
  if (!StartWithRetry(extension, address)) {
    plat::Delay(kI2cRetryDelayUs);
    return false;
  }
  (void)I2cSend(extension, kI2cCmdTransmit, reg);
  (void)I2cSend(extension, kI2cCmdTransmitStop, value);
  plat::Delay(kI2cRetryDelayUs);
  return true;
}

bool I2cWriteBlock(DeviceExtension* extension, std::uint8_t address, std::uint8_t first, std::uint16_t count,
                   const std::uint8_t* bytes) {
  const std::uint32_t total = count;
  const std::uint32_t head = first % kI2cBurstSize;
  std::uint32_t index = 0;
  for (; index < head && index < total; ++index) {
    if (!I2cWriteRegister(extension, address, static_cast<std::uint8_t>(first + index), bytes[index])) return false;
  }
  while (index + kI2cBurstSize <= total) {
    if (!WriteBurst(extension, address, first, bytes, &index, kI2cBurstSize)) return false;
  }
  if (index < total) {
    if (!WriteBurst(extension, address, first, bytes, &index, total - index)) return false;
  }
  return true;
}

bool I2cReadBlock(DeviceExtension* extension, std::uint8_t address, std::uint8_t reg, std::uint32_t count,
                  std::uint8_t* out) {
  if (count == 0 || count > kI2cMaxReadCount) return false;
  for (std::uint32_t i = 0; i < count; ++i) out[i] = 0;
  if (!StartWithRetry(extension, address)) return false;
  (void)I2cSend(extension, kI2cCmdTransmit, reg);
  // Repeated start in the read direction: no retry and no stop on failure.
  if (!I2cStart(extension, static_cast<std::uint8_t>(address | kI2cReadDirection))) return false;
  for (std::uint32_t i = 0; i + 1 < count; ++i) {
    (void)I2cReceive(extension, kI2cCmdReceiveAck, &out[i]);
  }
  (void)I2cReceive(extension, kI2cCmdReceiveNackStop, &out[count - 1]);
  return true;
}

}  // namespace usbdisp
