// The window of adapter registers that the register codes reach: pages 0xFB
// and 0xFC.
#pragma once
#include <cstdint>

namespace usbdisp {

constexpr std::uint32_t kRegisterWindowFirst = 0xFB00;
constexpr std::uint32_t kRegisterWindowLast = 0xFCFF;

constexpr bool InRegisterWindow(std::uint32_t address) {
  return address >= kRegisterWindowFirst && address <= kRegisterWindowLast;
}

}  // namespace usbdisp
