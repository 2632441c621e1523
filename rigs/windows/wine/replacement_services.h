// Working versions of the kernel services that Wine leaves as stubs, with
// the kernel's signatures, bound into the driver by stub_replacements.h.
#pragma once
// The toolchain's kernel headers, as the driver's platform layer includes them.
#include "platform/windows/kernel.h"

namespace winebus {

// Waits the given microseconds; a user-mode spin on the performance counter.
void NTAPI StallExecutionProcessor(ULONG microseconds);
// Describes part of the source MDL's buffer in the target MDL. Under Wine
// every address is the process's own, so the part needs no page list.
void NTAPI BuildPartialMdl(PMDL source, PMDL target, PVOID virtualAddress, ULONG length);
// Sets an object's security descriptor through a handle to it.
NTSTATUS NTAPI SetSecurityObjectByPointer(PVOID object, SECURITY_INFORMATION information,
                                          PSECURITY_DESCRIPTOR descriptor);

}  // namespace winebus
