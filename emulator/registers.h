// The adapter's register map as the emulator models it: 8-bit registers at
// 16-bit addresses 0xFB00..0xFCFF, and the bits that have an effect.
#pragma once

#include <cstdint>

namespace emu::reg {

inline constexpr uint16_t kFirst = 0xFB00;
inline constexpr uint16_t kLast = 0xFCFF;
inline constexpr unsigned kCount = kLast - kFirst + 1;
inline constexpr uint16_t kBlockPage = 0xFC00;  // page of the register-block command

inline constexpr bool Contains(uint32_t address) { return address >= kFirst && address <= kLast; }

// Frame format.
inline constexpr uint16_t kFrameMode = 0xFC32;
inline constexpr std::uint8_t kFrameMode8Bit = 0x02;  // frame holds colour-table indices
inline constexpr uint16_t kFrameFormat = 0xFC34;
inline constexpr uint16_t kFrameWidthLow = 0xFC36;
inline constexpr uint16_t kFrameWidthHigh = 0xFC37;
inline constexpr uint16_t kFrameHeightLow = 0xFC38;
inline constexpr uint16_t kFrameHeightHigh = 0xFC39;

// Clock control and the pixel-clock synthesiser (12 MHz reference).
inline constexpr uint16_t kClockControl = 0xFC4B;
inline constexpr std::uint8_t kClockPixelEnable = 0x01;  // set by the 0x07 the mode timing writes
inline constexpr uint16_t kClockPostDivider = 0xFCF3;
inline constexpr uint16_t kClockPostMultiplier = 0xFCF4;
inline constexpr uint16_t kClockRangeBits = 0xFCF5;
inline constexpr uint16_t kClockRefDivider = 0xFCF6;
inline constexpr uint16_t kClockMultiplier = 0xFCF7;
inline constexpr double kReferenceClockHz = 12e6;

// Pin-control table, index then data.
inline constexpr uint16_t kPinControlIndex = 0xFC6A;
inline constexpr uint16_t kPinControlData = 0xFC6B;
inline constexpr unsigned kPinControlEntries = 16;

// GPIO port; bits 1 and 5 are the monitor lines.
inline constexpr uint16_t kGpioEnable = 0xFC6C;
inline constexpr uint16_t kGpioLevel = 0xFC6D;

// Sync polarity and the configuration-memory access bit.
inline constexpr uint16_t kSyncControl = 0xFC6F;
inline constexpr std::uint8_t kHSyncNegative = 0x01;
inline constexpr std::uint8_t kVSyncNegative = 0x02;
inline constexpr std::uint8_t kConfigAccess = 0x04;

// Display controller.
inline constexpr uint16_t kDisplayControl = 0xFCB0;
inline constexpr std::uint8_t kDisplayStopped = 0x20;
inline constexpr std::uint8_t kDisplayScanning = 0x09;

// Display timing: each value is stored minus an offset.
inline constexpr uint16_t kHActiveLow = 0xFCC4;   // active pixels - 1
inline constexpr uint16_t kHActiveHigh = 0xFCC5;
inline constexpr uint16_t kHBackPorch = 0xFCC6;   // back porch - 3
inline constexpr uint16_t kHSyncWidth = 0xFCC7;   // sync width - 1
inline constexpr uint16_t kVActiveLow = 0xFCC8;   // active lines - 1
inline constexpr uint16_t kVActiveHigh = 0xFCC9;
inline constexpr uint16_t kVBackPorch = 0xFCCA;   // back porch - 1
inline constexpr uint16_t kVSyncWidth = 0xFCCB;   // sync width - 1
inline constexpr uint16_t kVTotalLow = 0xFCCC;    // total lines - 1
inline constexpr uint16_t kVTotalHigh = 0xFCCD;
inline constexpr uint16_t kHTotalLow = 0xFCCE;    // total pixels - 1
inline constexpr uint16_t kHTotalHigh = 0xFCCF;
inline constexpr unsigned kHBackPorchOffset = 3;

// I2C bus master.
inline constexpr uint16_t kI2cPrescaleLow = 0xFCE0;
inline constexpr uint16_t kI2cPrescaleHigh = 0xFCE1;
inline constexpr uint16_t kI2cControl = 0xFCE2;
inline constexpr std::uint8_t kI2cEnable = 0x80;
inline constexpr uint16_t kI2cData = 0xFCE3;
inline constexpr uint16_t kI2cCommandStatus = 0xFCE4;
// Command bits written to kI2cCommandStatus.
inline constexpr std::uint8_t kI2cCmdStart = 0x80;
inline constexpr std::uint8_t kI2cCmdStop = 0x40;
inline constexpr std::uint8_t kI2cCmdRead = 0x20;
inline constexpr std::uint8_t kI2cCmdWrite = 0x10;
inline constexpr std::uint8_t kI2cCmdNack = 0x08;  // on a read: do not acknowledge (last byte)
// Status bits read from kI2cCommandStatus.
inline constexpr std::uint8_t kI2cNoAcknowledge = 0x80;
inline constexpr std::uint8_t kI2cTransferInProgress = 0x02;

// Video overlay.
inline constexpr uint16_t kOverlayControl = 0xFB60;
inline constexpr std::uint8_t kOverlayOn = 0x01;
inline constexpr std::uint8_t kOverlayDestKey = 0x02;
inline constexpr std::uint8_t kOverlaySourceKey = 0x04;
inline constexpr uint16_t kOverlayAddressLow = 0xFB62;  // buffer address / 4, 24 bits
inline constexpr uint16_t kOverlayAddressMid = 0xFB63;
inline constexpr uint16_t kOverlayAddressHigh = 0xFB64;
inline constexpr unsigned kOverlayAddressUnit = 4;
// Low nibble: which buffer's address 0xFB62..0xFB64 load (1 = A, 2 = B);
// high nibble: which buffer is shown (1 = A, 2 = B).
inline constexpr uint16_t kOverlayBufferSelect = 0xFB65;
inline constexpr std::uint8_t kOverlayLoadMask = 0x0F;
inline constexpr std::uint8_t kOverlayLoadA = 0x01;
inline constexpr std::uint8_t kOverlayLoadB = 0x02;
inline constexpr std::uint8_t kOverlayShowMask = 0xF0;
inline constexpr std::uint8_t kOverlayShowB = 0x20;
inline constexpr uint16_t kOverlayTopLow = 0xFB66;
inline constexpr uint16_t kOverlayTopHigh = 0xFB67;
inline constexpr uint16_t kOverlayLeftLow = 0xFB68;
inline constexpr uint16_t kOverlayLeftHigh = 0xFB69;
inline constexpr uint16_t kOverlayBottomLow = 0xFB6A;  // last line (inclusive)
inline constexpr uint16_t kOverlayBottomHigh = 0xFB6B;
inline constexpr uint16_t kOverlayRightLow = 0xFB6C;   // last column (inclusive)
inline constexpr uint16_t kOverlayRightHigh = 0xFB6D;
inline constexpr uint16_t kOverlayWindowLatch = 0xFB6E;  // written 1 with every window; no effect modelled
inline constexpr uint16_t kOverlayDestKeyBlue = 0xFB70;  // then green, red
inline constexpr uint16_t kOverlaySourceKey0 = 0xFB74;   // then bytes 1, 2 (stored pixel order)
inline constexpr unsigned kOverlayKeyBytes = 3;
// Every register whose write can change what the overlay shows.
inline constexpr uint16_t kOverlayFirst = kOverlayControl;
inline constexpr uint16_t kOverlayLast = kOverlaySourceKey0 + kOverlayKeyBytes - 1;
inline constexpr bool IsOverlayRegister(uint16_t address) {
  return address >= kOverlayFirst && address <= kOverlayLast;
}

// Values a register holds at power-on; every other register reads 0.
struct PowerOnValue {
  uint16_t address;
  std::uint8_t value;
};
inline constexpr PowerOnValue kPowerOnValues[] = {
    {kDisplayControl, kDisplayStopped},
};

}  // namespace emu::reg
