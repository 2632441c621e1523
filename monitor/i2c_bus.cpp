#include "monitor/i2c_bus.h"

#include "monitor/i2c_registers.h"
#include "transport/command_protocol.h"

namespace usbdisp {
namespace {

bool ReadStatus(DeviceExtension* extension, std::uint8_t* status) {
  return ReadRegisterUnlocked(extension, hwreg::kRegI2cCommandStatus, status);
}

// Reads the status until the running transfer is done: one read and at most
// kI2cBusyPolls more. False when it stays busy or a read fails.
bool WaitTransferDone(DeviceExtension* extension, std::uint8_t* status) {
  if (!ReadStatus(extension, status)) return false;
  for (std::uint32_t poll = 0; poll < kI2cBusyPolls && (*status & kI2cStatusTransferInProgress) != 0; ++poll) {
    if (!ReadStatus(extension, status)) return false;
  }
  return (*status & kI2cStatusTransferInProgress) == 0;
}

// Writes the byte and the command, then waits for the transfer and its
// acknowledge. A missing acknowledge is read again a number of times before
// it counts as refused.
bool AcknowledgedTransmit(DeviceExtension* extension, std::uint8_t command, std::uint8_t data) {
  WriteRegister(extension, hwreg::kRegI2cData, data);
  WriteRegister(extension, hwreg::kRegI2cCommandStatus, command);
  std::uint8_t status = 0;
  if (!WaitTransferDone(extension, &status)) return false;
  if ((status & kI2cStatusNoAcknowledge) == 0) return true;
  for (std::uint32_t poll = 0; poll < kI2cAcknowledgePolls; ++poll) {
    if (!ReadStatus(extension, &status)) return false;
    if ((status & kI2cStatusNoAcknowledge) == 0) return true;
  }
  return false;
}

}  // namespace

bool I2cInit(DeviceExtension* extension) {
  WriteRegister(extension, hwreg::kRegI2cPrescaleLow, kI2cPrescaleLowValue);
  WriteRegister(extension, hwreg::kRegI2cPrescaleHigh, kI2cPrescaleHighValue);
  WriteRegister(extension, hwreg::kRegI2cControl, kI2cControlEnable);
  return true;
}

bool I2cStart(DeviceExtension* extension, std::uint8_t address) {
  return AcknowledgedTransmit(extension, kI2cCmdStartTransmit, address);
}

bool I2cSend(DeviceExtension* extension, std::uint8_t command, std::uint8_t data) {
  return AcknowledgedTransmit(extension, command, data);
}

bool I2cReceive(DeviceExtension* extension, std::uint8_t command, std::uint8_t* out) {
  WriteRegister(extension, hwreg::kRegI2cCommandStatus, command);
  std::uint8_t status = 0;
  if (!WaitTransferDone(extension, &status)) return false;
  std::uint8_t data = 0;
  if (!ReadRegisterUnlocked(extension, hwreg::kRegI2cData, &data)) return false;
  *out = data;
  return true;
}

bool I2cRecover(DeviceExtension* extension, std::uint8_t address) {
  WriteRegister(extension, hwreg::kRegI2cData, address);  // NOLINT(readability-suspicious-call-argument): the device address goes out through the data register
  WriteRegister(extension, hwreg::kRegI2cCommandStatus, kI2cCmdStartTransmit);
  std::uint8_t status = 0;
  // The outcome does not matter: the stop goes out whatever was read.
  (void)WaitTransferDone(extension, &status);
  I2cStop(extension);
  return true;
}

void I2cStop(DeviceExtension* extension) { WriteRegister(extension, hwreg::kRegI2cCommandStatus, kI2cCmdStop); }

}  // namespace usbdisp
