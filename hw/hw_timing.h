// Busy waits inside the hardware sequences.
#pragma once
#include <cstdint>

namespace usbdisp {

// Lets a clock synthesiser or the display controller settle: 10 ms.
constexpr std::uint32_t kClockSettleMicroseconds = 10'000;

}  // namespace usbdisp
