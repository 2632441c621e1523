// Adapter registers that the start sequence and the resume path write.
#pragma once
#include <cstdint>

namespace usbdisp {

constexpr std::uint16_t kRegI2cCommand = 0xFCE4;
constexpr std::uint8_t kI2cStopCondition = 0x40;
constexpr std::uint16_t kRegPinControlIndex = 0xFC6A;
constexpr std::uint16_t kRegPinControlData = 0xFC6B;
constexpr std::uint8_t kPinEntryA = 0x0A;
constexpr std::uint8_t kPinEntryB = 0x0B;
constexpr std::uint8_t kPinValueMonitorBus = 0x27;
constexpr std::uint16_t kRegAdapterControl = 0xFBFF;
constexpr std::uint8_t kAdapterEnable = 0x81;
constexpr std::uint16_t kRegSyncPolarity = 0xFC6F;

}  // namespace usbdisp
