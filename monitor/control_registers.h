// Codes that read and write one adapter register inside RegisterWindow.
#pragma once
#include <cstdint>

#include "monitor/control_request.h"

namespace usbdisp {

// RegisterWindow: the adapter's register pages 0xFB and 0xFC.
constexpr std::uint32_t kRegisterWindowFirst = 0xFB00;
constexpr std::uint32_t kRegisterWindowLast = 0xFCFF;

constexpr bool InRegisterWindow(std::uint32_t address) {
  return address >= kRegisterWindowFirst && address <= kRegisterWindowLast;
}

void ServeReadRegister(ControlRequest* request);
void ServeWriteRegister(ControlRequest* request);

}  // namespace usbdisp
