// The clock-synthesiser and display-timing register values of every display
// resolution and refresh rate of the catalogue.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace usbdisp {

// Registers 0xFCF3, 0xFCF4, 0xFCF6, 0xFCF7, 0xFCF5.
struct ClockSettings {
  std::uint8_t PostDivider;
  std::uint8_t PostMultiplier;
  std::uint8_t RefDivider;
  std::uint8_t Multiplier;
  std::uint8_t RangeBits;
};

// Horizontal: 0xFCC4 0xFCC5 0xFCC6 0xFCC7 0xFCCE 0xFCCF;
// vertical:   0xFCC8 0xFCC9 0xFCCA 0xFCCB 0xFCCC 0xFCCD.
struct AxisTiming {
  std::uint8_t ActiveLow;
  std::uint8_t ActiveHigh;
  std::uint8_t BackPorch;
  std::uint8_t SyncWidth;
  std::uint8_t TotalLow;
  std::uint8_t TotalHigh;
};

constexpr std::uint8_t kNoModeNumber = 0xFF;  // pads a row's ModeNumber list

// One row: the ModeNumbers that share it (they differ only in depth), the
// size for reading, and the register bytes exactly as the adapter gets them.
struct ModeTiming {
  std::array<std::uint8_t, 4> ModeNumbers;
  std::uint16_t Width;
  std::uint16_t Height;
  ClockSettings Clock;
  AxisTiming Horizontal;
  AxisTiming Vertical;
  std::uint8_t SyncPolarity;  // register 0xFC6F
};

constexpr std::size_t kModeTimingRows = 24;
extern const std::array<ModeTiming, kModeTimingRows> kModeTimings;

// The row that lists the ModeNumber, or null.
const ModeTiming* FindModeTiming(std::uint32_t modeNumber);

}  // namespace usbdisp
