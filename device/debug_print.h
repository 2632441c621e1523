// The driver's diagnostic print: a level, a printf-style format and its
// arguments.
#pragma once
#include <cstdint>

namespace usbdisp {

constexpr std::uint32_t kDebugTransferFailure = 0;
constexpr std::uint32_t kDebugWriteError = 1;
constexpr std::uint32_t kDebugTrace = 3;

void DebugPrint(std::uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace usbdisp
