#include "device/debug_print.h"

#include <cstdarg>

#include "platform/debug.h"

namespace usbdisp {

void DebugPrint(std::uint32_t level, const char* format, ...) {  // NOLINT(cert-dcl50-cpp): a printf-style trace, as the kernel's own debug print
  va_list arguments;
  va_start(arguments, format);
  plat::DebugPrintV(level, format, arguments);
  va_end(arguments);
}

}  // namespace usbdisp
