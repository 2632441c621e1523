#include "monitor/i2c_commands.h"

#include <array>

#include "monitor/i2c_bus.h"
#include "monitor/i2c_registers.h"
#include "platform/sync.h"
#include "transport/command_protocol.h"

namespace usbdisp {
namespace {

// Prologue shared by the self-locking transactions. On success the caller
// holds a reference and the mutex and must call EndSession.
// Address byte and the three bytes that follow it; the first refusal ends
// the transaction without a stop.
bool SendHeader(DeviceExtension* extension, const std::uint8_t* header, std::uint8_t address) {
  if (!I2cStart(extension, address)) return false;
  for (std::uint32_t i = 1; i < kI2cCommandHeaderSize; ++i) {
    if (!I2cSend(extension, kI2cCmdTransmit, header[i])) return false;
  }
  return true;
}

bool CommandRead(DeviceExtension* extension, const std::uint8_t* header, std::uint8_t* out) {
  const std::uint8_t address = header[0] == kI2cRedirectedAddress ? kI2cRedirectTarget : header[0];
  if (!SendHeader(extension, header, address)) return false;
  // The bytes follow the header directly, without a repeated start.
  const std::uint32_t count = I2cCommandReadLength(header);
  for (std::uint32_t i = 0; i + 1 < count; ++i) {
    if (!I2cReceive(extension, kI2cCmdReceiveAck, &out[i])) return false;
  }
  // The last byte counts like the others: a failed receive leaves it unset.
  return I2cReceive(extension, kI2cCmdReceiveNackStop, &out[count - 1]);
}

bool CommandWrite(DeviceExtension* extension, const std::uint8_t* bytes, std::uint32_t length) {
  if (!SendHeader(extension, bytes, bytes[0])) return false;
  for (std::uint32_t i = kI2cCommandHeaderSize; i < length; ++i) {
    if (!I2cSend(extension, kI2cCmdTransmit, bytes[i])) {
      I2cStop(extension);
      plat::Delay(kI2cCommandWriteFailDelayUs);
      return false;
    }
  }
  I2cStop(extension);
  plat::Delay(kI2cCommandWriteDelayUs);
  return true;
}

}  // namespace

std::uint32_t I2cCommandReadLength(const std::uint8_t* header) {
  const std::uint8_t count = header[kI2cCommandHeaderSize - 1];
  return count == 0 ? kI2cMaxReadCount : count;
}

bool I2cCommandRead(DeviceExtension* extension, const std::uint8_t* header, std::uint8_t* out) {
  // The header is copied first: a buffered request hands in one buffer for
  // the header and the bytes read.
  std::array<std::uint8_t, kI2cCommandHeaderSize> headerCopy{};
  for (std::uint32_t i = 0; i < kI2cCommandHeaderSize; ++i) headerCopy[i] = header[i];
  const std::uint32_t count = I2cCommandReadLength(headerCopy.data());
  // Bytes whose receive fails read as 0 rather than as whatever the buffer held.
  for (std::uint32_t i = 0; i < count; ++i) out[i] = 0;
  I2cSession session(extension);
  return session.Open() && CommandRead(extension, headerCopy.data(), out);
}

bool I2cCommandWrite(DeviceExtension* extension, const std::uint8_t* bytes, std::uint32_t length) {
  if (length < kI2cCommandHeaderSize) return false;
  I2cSession session(extension);
  return session.Open() && CommandWrite(extension, bytes, length);
}

bool ProbeCompanionDevice(DeviceExtension* extension) {
  I2cSession session(extension);
  return session.Open() && I2cStart(extension, kCompanionDeviceAddress);
}

}  // namespace usbdisp
