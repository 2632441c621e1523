// The adapter registers and values that mode programming, frame-memory
// bring-up and display power-down write. Every address is named here once.
#pragma once
#include <cstdint>

namespace usbdisp::hwreg {

// The register-block command addresses this page by the low address byte.
constexpr std::uint16_t kBlockPage = 0xFC00;
constexpr std::uint16_t kPageMask = 0xFF00;

// Display controller.
constexpr std::uint16_t kRegDisplayControl = 0xFCB0;
constexpr std::uint8_t kDisplayStopped = 0x20;
constexpr std::uint8_t kDisplayScanning = 0x09;
constexpr std::uint16_t kRegDisplaySetup1 = 0xFCB1;
constexpr std::uint16_t kRegDisplaySetup2 = 0xFCB2;
constexpr std::uint16_t kRegDisplaySetup3 = 0xFCB3;
constexpr std::uint8_t kDisplaySetupCleared = 0x00;
constexpr std::uint16_t kRegDisplayStart = 0xFCB4;
constexpr std::uint8_t kDisplayStartPrepare = 0x01;
constexpr std::uint8_t kDisplayStartGo = 0x10;
constexpr std::uint16_t kRegDisplaySetup5 = 0xFCB5;
constexpr std::uint8_t kDisplaySetup5Value = 0x03;

// Clock control.
constexpr std::uint16_t kRegClockControl = 0xFC4B;
constexpr std::uint8_t kClockControlIdle = 0x02;         // before a mode and after memory bring-up
constexpr std::uint8_t kClockControlPixelClock = 0x07;   // pixel clock running
constexpr std::uint8_t kClockControlMemorySetup = 0x0C;  // while the memory clock is set
constexpr std::uint8_t kClockControlPowerDown = 0x08;
constexpr std::uint8_t kClockControlOutputOff = 0x0E;  // a client switched the output off
// A detach stops the clocks with the memory-setup value.
constexpr std::uint8_t kClockControlDetached = kClockControlMemorySetup;

// Pixel-clock synthesiser.
constexpr std::uint16_t kRegClockPostDivider = 0xFCF3;
constexpr std::uint16_t kRegClockPostMultiplier = 0xFCF4;
constexpr std::uint16_t kRegClockRangeBits = 0xFCF5;
constexpr std::uint16_t kRegClockRefDivider = 0xFCF6;
constexpr std::uint16_t kRegClockMultiplier = 0xFCF7;

// Memory-clock synthesiser, set only by the frame-memory bring-up.
constexpr std::uint16_t kRegMemoryClock0 = 0xFCF0;
constexpr std::uint16_t kRegMemoryClock1 = 0xFCF1;
constexpr std::uint16_t kRegMemoryClock2 = 0xFCF2;
constexpr std::uint8_t kMemoryClock0Value = 0x01;
constexpr std::uint8_t kMemoryClock1Value = 0x14;
constexpr std::uint8_t kMemoryClock2Value = 0x01;

// Frame-memory interface.
constexpr std::uint16_t kRegMemoryInterface1 = 0xFBF2;
constexpr std::uint16_t kRegMemoryInterface2 = 0xFBF4;
constexpr std::uint8_t kMemoryInterface1Value = 0x04;
constexpr std::uint8_t kMemoryInterface2Value = 0x03;
constexpr std::uint16_t kRegMemoryControl = 0xFCA4;
constexpr std::uint8_t kMemoryControlValue = 0x39;
// Phase in the high bits; bits 1 and 2 set; bit 0 pulsed from 1 to 0.
constexpr std::uint16_t kRegMemoryPhase = 0xFCA3;
constexpr std::uint8_t kMemoryPhaseLatch = 0x07;
constexpr std::uint8_t kMemoryPhaseRun = 0x06;

// Display timing: active, porch and sync values, each stored minus one
// (the horizontal back porch minus three).
constexpr std::uint16_t kRegHActiveLow = 0xFCC4;
constexpr std::uint16_t kRegHActiveHigh = 0xFCC5;
constexpr std::uint16_t kRegHBackPorch = 0xFCC6;
constexpr std::uint16_t kRegHSyncWidth = 0xFCC7;
constexpr std::uint16_t kRegVActiveLow = 0xFCC8;
constexpr std::uint16_t kRegVActiveHigh = 0xFCC9;
constexpr std::uint16_t kRegVBackPorch = 0xFCCA;
constexpr std::uint16_t kRegVSyncWidth = 0xFCCB;
constexpr std::uint16_t kRegVTotalLow = 0xFCCC;
constexpr std::uint16_t kRegVTotalHigh = 0xFCCD;
constexpr std::uint16_t kRegHTotalLow = 0xFCCE;
constexpr std::uint16_t kRegHTotalHigh = 0xFCCF;
// Sync polarity (bit 0 horizontal, bit 1 vertical active low); bit 2 lets
// the configuration-memory commands through, and is the only bit left set
// while the display is powered down.
constexpr std::uint16_t kRegSyncControl = 0xFC6F;
constexpr std::uint8_t kSyncControlCleared = 0x00;
constexpr std::uint8_t kConfigAccessBit = 0x04;

// Timing reload: pulsed from 1 to 0 around the timing registers.
constexpr std::uint16_t kRegTimingReset1 = 0xFC28;
constexpr std::uint16_t kRegTimingReset2 = 0xFC59;
constexpr std::uint8_t kTimingResetOn = 0x01;
constexpr std::uint8_t kTimingResetOff = 0x00;

// Lines wider than 1280 pixels.
constexpr std::uint16_t kRegWideLine1 = 0xFC2F;
constexpr std::uint16_t kRegWideLine2 = 0xFBF6;
constexpr std::uint8_t kWideLine1On = 0x03;
constexpr std::uint8_t kWideLine2On = 0x02;
constexpr std::uint8_t kWideLineOff = 0x00;

// Frame format.
constexpr std::uint16_t kRegFrameMode = 0xFC32;
constexpr std::uint8_t kFrameModeDirect = 0x00;
constexpr std::uint8_t kFrameMode8Bit = 0x02;  // frame holds colour-table indices
constexpr std::uint16_t kRegFrameFormat = 0xFC34;
constexpr std::uint8_t kFrameFormatCleared = 0x00;  // while the timing changes
constexpr std::uint8_t kFrameFormat8Or16 = 0x04;
constexpr std::uint8_t kFrameFormat24 = 0x00;
constexpr std::uint8_t kFrameFormat32 = 0x0E;
constexpr std::uint16_t kRegHorizontalScaleLow = 0xFC40;
constexpr std::uint16_t kRegHorizontalScaleHigh = 0xFC41;
constexpr std::uint16_t kRegVerticalScaleLow = 0xFC42;
constexpr std::uint16_t kRegVerticalScaleHigh = 0xFC43;
constexpr std::uint16_t kRegFrameWidthLow = 0xFC36;
constexpr std::uint16_t kRegFrameWidthHigh = 0xFC37;
constexpr std::uint16_t kRegFrameHeightLow = 0xFC38;
constexpr std::uint16_t kRegFrameHeightHigh = 0xFC39;

// Video overlay buffers: 0xFB65 selects which buffer's address
// 0xFB62..0xFB64 load (the address divided by 4, low byte first).
constexpr std::uint16_t kRegOverlayControl = 0xFB60;
constexpr std::uint8_t kOverlayOff = 0x00;
constexpr std::uint16_t kRegOverlayAddressLow = 0xFB62;
constexpr std::uint16_t kRegOverlayAddressMid = 0xFB63;
constexpr std::uint16_t kRegOverlayAddressHigh = 0xFB64;
constexpr std::uint32_t kOverlayAddressUnit = 4;
constexpr std::uint16_t kRegOverlayBufferSelect = 0xFB65;
constexpr std::uint8_t kOverlayLoadA = 0x01;
constexpr std::uint8_t kOverlayLoadB = 0x02;
constexpr std::uint8_t kOverlayShowAFromA = 0x11;
constexpr std::uint8_t kOverlayShowA = 0x10;
constexpr std::uint8_t kOverlayShowB = 0x20;
// The overlay window and colour keys, written by each overlay frame.
constexpr std::uint16_t kRegOverlayWindowTopLow = 0xFB66;
constexpr std::uint16_t kRegOverlayWindowTopHigh = 0xFB67;
constexpr std::uint16_t kRegOverlayWindowLeftLow = 0xFB68;
constexpr std::uint16_t kRegOverlayWindowLeftHigh = 0xFB69;
constexpr std::uint16_t kRegOverlayWindowBottomLow = 0xFB6A;  // bottom - 1
constexpr std::uint16_t kRegOverlayWindowBottomHigh = 0xFB6B;
constexpr std::uint16_t kRegOverlayWindowRightLow = 0xFB6C;  // right - 1
constexpr std::uint16_t kRegOverlayWindowRightHigh = 0xFB6D;
constexpr std::uint16_t kRegOverlayLoad = 0xFB6E;
constexpr std::uint8_t kOverlayLoadValue = 0x01;
constexpr std::uint16_t kRegDestinationKeyBlue = 0xFB70;
constexpr std::uint16_t kRegSourceKeyByte0 = 0xFB74;
// Control value bits.
constexpr std::uint8_t kOverlayOn = 0x01;
constexpr std::uint8_t kOverlayDestinationKeyOn = 0x02;
constexpr std::uint8_t kOverlaySourceKeyOn = 0x04;

// Pin-control table, index then data; the first ten entries are set.
constexpr std::uint16_t kRegPinControlIndex = 0xFC6A;
constexpr std::uint16_t kRegPinControlData = 0xFC6B;
constexpr std::uint8_t kPinControlEntries = 10;
constexpr std::uint8_t kPinControlRunning = 0x22;
constexpr std::uint8_t kPinControlPowerDown = 0x0A;

// Written only on the way to low power.
constexpr std::uint16_t kRegPowerDown1 = 0xFC4D;
constexpr std::uint16_t kRegPowerDown2 = 0xFC4F;
constexpr std::uint8_t kPowerDownValue = 0x80;

}  // namespace usbdisp::hwreg
