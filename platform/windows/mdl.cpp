// Memory descriptor lists: allocation, locking, partial lists and mapping.
#include "platform/windows/kernel.h"
#include "platform/windows/no_execute.h"

// probe_and_lock.S: the kernel's probe-and-lock inside an exception guard.
extern "C" BOOLEAN ProbeAndLockPagesGuarded(PMDL mdl, KPROCESSOR_MODE mode, LOCK_OPERATION operation);

namespace plat {

using windows::FromKernel;
using windows::ToKernel;

Mdl* AllocateMdl(void* virtualAddress, std::uint32_t length) {
  return FromKernel(IoAllocateMdl(virtualAddress, length, FALSE, FALSE, nullptr));
}

void FreeMdl(Mdl* mdl) { IoFreeMdl(ToKernel(mdl)); }

bool ProbeAndLockPages(Mdl* mdl) { return ProbeAndLockPagesGuarded(ToKernel(mdl), KernelMode, IoModifyAccess) != 0; }

void UnlockPages(Mdl* mdl) { MmUnlockPages(ToKernel(mdl)); }

void BuildPartialMdl(Mdl* source, Mdl* target, void* virtualAddress, std::uint32_t length) {
  IoBuildPartialMdl(ToKernel(source), ToKernel(target), virtualAddress, length);
}

void* MdlVirtualAddress(const Mdl* mdl) {
  const MDL* kernelMdl = ToKernel(mdl);
  return static_cast<char*>(kernelMdl->StartVa) + kernelMdl->ByteOffset;
}

std::uint32_t MdlByteCount(const Mdl* mdl) { return ToKernel(mdl)->ByteCount; }

bool MdlPartialHasBeenMapped(const Mdl* mdl) { return (ToKernel(mdl)->MdlFlags & MDL_PARTIAL_HAS_BEEN_MAPPED) != 0; }

// Kernel-mode mapping without a bug check on failure: null comes back.
void* MapLockedPages(Mdl* mdl) {
  return MmMapLockedPagesSpecifyCache(ToKernel(mdl), KernelMode, MmCached, nullptr, FALSE, windows::MappingPriority());
}

void UnmapLockedPages(void* baseAddress, Mdl* mdl) { MmUnmapLockedPages(baseAddress, ToKernel(mdl)); }

void* MdlSystemAddress(Mdl* mdl) { return MmGetSystemAddressForMdlSafe(ToKernel(mdl), windows::MappingPriority()); }

// The kernel's prepare-for-reuse: a partial MDL's mapping is undone at the
// address it was mapped at, which the MDL records.
void PrepareMdlForReuse(Mdl* mdl) {
  MDL* kernelMdl = ToKernel(mdl);
  if ((kernelMdl->MdlFlags & MDL_PARTIAL_HAS_BEEN_MAPPED) != 0) {
    MmUnmapLockedPages(kernelMdl->MappedSystemVa, kernelMdl);
  }
}

}  // namespace plat
