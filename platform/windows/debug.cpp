// Diagnostic output through the kernel debugger's filtered print.
#include "platform/debug.h"

#include "platform/windows/kernel.h"

namespace plat {

// The driver's levels 0 (errors) to 3 (trace) are the debugger's error,
// warning, trace and info levels. Levels of 32 and more would be read as a
// bit mask, so they are capped.
void DebugPrintV(std::uint32_t level, const char* format, va_list arguments) {
  constexpr std::uint32_t kHighestLevel = 31;
  vDbgPrintEx(DPFLTR_IHVDRIVER_ID, level > kHighestLevel ? kHighestLevel : level, format, arguments);
}

}  // namespace plat
