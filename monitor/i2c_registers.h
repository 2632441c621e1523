// The adapter's I2C bus master: its five byte registers, the command bytes
// written to it, the status bits read back, and the timing the transactions
// keep. Bus addresses are in their 8-bit form (7-bit address shifted left by
// one, bit 0 clear for the write direction).
#pragma once
#include <cstdint>

namespace usbdisp {

// Controller registers.
namespace hwreg {
constexpr std::uint16_t kRegI2cPrescaleLow = 0xFCE0;
constexpr std::uint16_t kRegI2cPrescaleHigh = 0xFCE1;
constexpr std::uint16_t kRegI2cControl = 0xFCE2;
constexpr std::uint16_t kRegI2cData = 0xFCE3;
constexpr std::uint16_t kRegI2cCommandStatus = 0xFCE4;
}  // namespace hwreg

// Values programmed by I2cInit: divider 0x0257, controller enabled.
constexpr std::uint8_t kI2cPrescaleLowValue = 0x57;
constexpr std::uint8_t kI2cPrescaleHighValue = 0x02;
constexpr std::uint8_t kI2cControlEnable = 0x80;

// Command bytes written to the command/status register.
constexpr std::uint8_t kI2cCmdStartTransmit = 0x90;    // start condition, then transmit (address phase)
constexpr std::uint8_t kI2cCmdTransmit = 0x10;         // transmit the data register
constexpr std::uint8_t kI2cCmdTransmitStop = 0x50;     // transmit, then stop condition
constexpr std::uint8_t kI2cCmdStop = 0x40;             // stop condition alone
constexpr std::uint8_t kI2cCmdReceiveAck = 0x20;       // receive, acknowledge (more bytes follow)
constexpr std::uint8_t kI2cCmdReceiveNackStop = 0x68;  // receive, no acknowledge, stop (last byte)

// Status bits read from the command/status register.
constexpr std::uint8_t kI2cStatusTransferInProgress = 0x02;
constexpr std::uint8_t kI2cStatusNoAcknowledge = 0x80;

// Polling limits: re-reads while a transfer runs, and re-reads of a missing
// acknowledge before it counts as refused.
constexpr std::uint32_t kI2cBusyPolls = 10;
constexpr std::uint32_t kI2cAcknowledgePolls = 100;

constexpr std::uint8_t kI2cReadDirection = 0x01;

// Busy waits, in microseconds.
constexpr std::uint32_t kI2cRetryDelayUs = 6000;           // after a failed address phase, a register write, a burst
constexpr std::uint32_t kI2cCommandWriteDelayUs = 21000;   // after a raw command write
constexpr std::uint32_t kI2cCommandWriteFailDelayUs = 20000;  // after a raw command write that failed in its data

// Block writes go out as bursts of at most this many bytes.
constexpr std::uint32_t kI2cBurstSize = 8;
// Largest read the transactions serve; a raw read's count byte 0 stands for it.
constexpr std::uint32_t kI2cMaxReadCount = 256;

// Devices on the bus.
constexpr std::uint8_t kCompanionDeviceAddress = 0xB6;
// Raw command reads addressed to the first are sent to the second.
constexpr std::uint8_t kI2cRedirectedAddress = 0xB2;
constexpr std::uint8_t kI2cRedirectTarget = 0xF2;

// The raw command header: address, two command bytes, byte count.
constexpr std::uint32_t kI2cCommandHeaderSize = 4;

}  // namespace usbdisp
