// Bus primitives of the adapter's I2C master. The caller holds the
// DeviceMutex: every status poll is a register read that must be answered
// before the next packet. Each primitive returns true when its phase
// completed; a register read that fails on the USB side fails the phase, so
// no primitive ever acts on a status or data byte that never arrived.
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "device/device_session.h"

namespace usbdisp {

// Programs the divider and enables the controller; always true.
[[nodiscard]] bool I2cInit(DeviceExtension* extension);
// Start condition and address byte; true when the device acknowledged.
[[nodiscard]] bool I2cStart(DeviceExtension* extension, std::uint8_t address);
// Transmits one byte with kI2cCmdTransmit or kI2cCmdTransmitStop; true when acknowledged.
[[nodiscard]] bool I2cSend(DeviceExtension* extension, std::uint8_t command, std::uint8_t data);
// Receives one byte with kI2cCmdReceiveAck or kI2cCmdReceiveNackStop; *out is
// written only when the byte was fetched.
[[nodiscard]] bool I2cReceive(DeviceExtension* extension, std::uint8_t command, std::uint8_t* out);
// Start, address and stop whatever the acknowledge, to free the bus before a
// retry; always true.
bool I2cRecover(DeviceExtension* extension, std::uint8_t address);
// Stop condition alone.
void I2cStop(DeviceExtension* extension);

// A device session with the bus master initialised once it is open.
class I2cSession : public DeviceSession {
 public:
  explicit I2cSession(DeviceExtension* extension) : DeviceSession(extension) {
    // A master that did not take its set-up fails the transaction that
    // follows, which is what the caller looks at.
    if (Open()) (void)I2cInit(extension);
  }
};

}  // namespace usbdisp
