// Diagnostic output; levels as the driver uses them.
#pragma once
#include <cstdarg>
#include <cstdint>

namespace plat {

void DebugPrintV(std::uint32_t level, const char* format, va_list arguments);

}  // namespace plat
