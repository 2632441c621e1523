// Counted strings, initialised and freed by the kernel's string routines.
#include "platform/types.h"
#include "platform/windows/kernel.h"

namespace plat {

void InitUnicodeString(UnicodeString* destination, const char16_t* source) {
  RtlInitUnicodeString(windows::ToKernel(destination), reinterpret_cast<PCWSTR>(source));
}

void FreeUnicodeString(UnicodeString* text) { RtlFreeUnicodeString(windows::ToKernel(text)); }

}  // namespace plat
