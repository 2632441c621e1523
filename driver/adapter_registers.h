// Adapter registers and values that only the start sequence and the resume
// path write; the I2C master's, the pin-control and sync registers are named
// with their subsystems.
#pragma once
#include <cstdint>

namespace usbdisp {

namespace hwreg {
constexpr std::uint16_t kRegAdapterControl = 0xFBFF;
}  // namespace hwreg
constexpr std::uint8_t kAdapterEnable = 0x81;
// Pin-control entries that carry the monitor bus, and their setting.
constexpr std::uint8_t kPinEntryA = 0x0A;
constexpr std::uint8_t kPinEntryB = 0x0B;
constexpr std::uint8_t kPinValueMonitorBus = 0x27;

}  // namespace usbdisp
