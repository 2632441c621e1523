// Memory descriptor lists over user-space memory. Locking is bookkeeping
// only, but a mapping lives at an address of its own, as a system mapping
// does, so code that confuses the caller's address with the mapped one fails;
// the verifier holds the driver to the kernel's rules for both.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/io.h"

namespace plat {

struct Mdl {
  std::uint32_t magic;
  std::uint8_t* virtualAddress;
  std::uint32_t byteCount;
  bool locked;
  bool partial;
  bool mapped;
  Mdl* source;  // for a partial MDL
  bool nonPaged = false;  // describes non-paged memory: addressable without a mapping
  // The mapping: a copy taken when mapped, written back where it was changed
  // when unmapped, so writes through it reach the memory and writes made
  // meanwhile through the caller's address are kept.
  std::unique_ptr<std::uint8_t[]> systemCopy;
  std::unique_ptr<std::uint8_t[]> snapshot;
};

namespace {

constexpr std::uint32_t kMdlMagic = 0x204C444D;  // "MDL "
std::atomic<bool> gFailNextProbe{false};

struct MdlRegistry {
  std::mutex lock;
  std::unordered_set<const Mdl*> live;
};

MdlRegistry& Registry() {
  static MdlRegistry registry;
  return registry;
}

bool IsMdl(const Mdl* mdl, const char* operation) {
  if (mdl != nullptr && mdl->magic == kMdlMagic) return true;
  host::VerifierFail(std::string(operation) + ": not a live MDL " + host::internal::PointerText(mdl));
  return false;
}

bool PagesLocked(const Mdl* mdl) {
  if (mdl->nonPaged) return true;
  return mdl->partial ? mdl->source != nullptr && mdl->source->locked : mdl->locked;
}

void* CreateMapping(Mdl* mdl) {
  const std::size_t size = mdl->byteCount != 0 ? mdl->byteCount : 1;
  mdl->systemCopy = std::make_unique<std::uint8_t[]>(size);
  mdl->snapshot = std::make_unique<std::uint8_t[]>(size);
  std::memcpy(mdl->systemCopy.get(), mdl->virtualAddress, mdl->byteCount);
  std::memcpy(mdl->snapshot.get(), mdl->virtualAddress, mdl->byteCount);
  mdl->mapped = true;
  return mdl->systemCopy.get();
}

void ReleaseMapping(Mdl* mdl) {
  // Compared a block at a time: a stage is a megabyte, and byte loops are
  // slow under the sanitizers.
  constexpr std::uint32_t kBlock = 256;
  for (std::uint32_t offset = 0; offset < mdl->byteCount; offset += kBlock) {
    const std::uint32_t size = std::min(kBlock, mdl->byteCount - offset);
    if (std::memcmp(mdl->systemCopy.get() + offset, mdl->snapshot.get() + offset, size) == 0) continue;
    for (std::uint32_t i = offset; i < offset + size; ++i) {
      if (mdl->systemCopy[i] != mdl->snapshot[i]) mdl->virtualAddress[i] = mdl->systemCopy[i];
    }
  }
  mdl->systemCopy.reset();
  mdl->snapshot.reset();
  mdl->mapped = false;
}

}  // namespace

Mdl* AllocateMdl(void* virtualAddress, std::uint32_t length) {
  if (host::internal::ShouldFailObjectAllocation(host::internal::kMdlTag)) return nullptr;
  auto* mdl = new Mdl{kMdlMagic, static_cast<std::uint8_t*>(virtualAddress), length, false, false, false, nullptr,
                      false, nullptr, nullptr};
  MdlRegistry& registry = Registry();
  std::lock_guard guard(registry.lock);
  registry.live.insert(mdl);
  return mdl;
}

void FreeMdl(Mdl* mdl) {
  {
    MdlRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    if (mdl == nullptr || registry.live.erase(mdl) == 0) mdl = nullptr;
  }
  if (mdl == nullptr) {
    host::VerifierFail("FreeMdl: double free or free of an unknown MDL");
    return;
  }
  if (!mdl->partial && mdl->locked) {
    host::VerifierFail("FreeMdl: MDL freed with its pages still locked (missing UnlockPages)");
  }
  // Freeing a partial MDL undoes its mapping first, as the kernel does.
  if (mdl->mapped) ReleaseMapping(mdl);
  mdl->magic = 0;
  delete mdl;
}

bool ProbeAndLockPages(Mdl* mdl) {
  host::internal::CheckCaller("ProbeAndLockPages", Irql::Apc);
  if (!IsMdl(mdl, "ProbeAndLockPages")) return false;
  if (mdl->partial) {
    host::VerifierFail("ProbeAndLockPages: a partial MDL is locked through its source");
    return false;
  }
  if (mdl->locked) {
    host::VerifierFail("ProbeAndLockPages: the MDL's pages are already locked");
    return true;
  }
  if (gFailNextProbe.exchange(false)) return false;
  mdl->locked = true;
  return true;
}

void UnlockPages(Mdl* mdl) {
  if (!IsMdl(mdl, "UnlockPages")) return;
  if (!mdl->locked) {
    host::VerifierFail("UnlockPages: the MDL's pages are not locked");
    return;
  }
  if (mdl->nonPaged) {
    host::VerifierFail("UnlockPages: an MDL for non-paged memory has no locked pages");
    return;
  }
  // Unlocking undoes a system mapping that is still there, as the kernel does.
  if (mdl->mapped) ReleaseMapping(mdl);
  mdl->locked = false;
}

void BuildPartialMdl(Mdl* source, Mdl* target, void* virtualAddress, std::uint32_t length) {
  if (!IsMdl(source, "BuildPartialMdl") || !IsMdl(target, "BuildPartialMdl")) return;
  auto* start = static_cast<std::uint8_t*>(virtualAddress);
  const std::uint8_t* sourceEnd = source->virtualAddress + source->byteCount;
  if (start < source->virtualAddress || start > sourceEnd) {
    host::VerifierFail("BuildPartialMdl: the address lies outside the source MDL");
    return;
  }
  // A length of zero takes the rest of the source, as the kernel does.
  if (length == 0) length = static_cast<std::uint32_t>(sourceEnd - start);
  if (length > static_cast<std::uint32_t>(sourceEnd - start)) {
    host::VerifierFail("BuildPartialMdl: the range runs past the end of the source MDL");
    return;
  }
  if (!PagesLocked(source)) host::VerifierFail("BuildPartialMdl: the source MDL's pages are not locked");
  if (target->partial && target->mapped) {
    host::VerifierFail("BuildPartialMdl: the target partial MDL is still mapped (unmap it before rebuilding)");
  }
  if (!target->partial && target->locked) {
    host::VerifierFail("BuildPartialMdl: the target MDL has locked pages of its own");
  }
  target->virtualAddress = start;
  target->byteCount = length;
  target->partial = true;
  if (target->mapped) ReleaseMapping(target);  // leaked on the kernel; reported above
  target->source = source;
  target->nonPaged = source->nonPaged;
}

void* MdlVirtualAddress(const Mdl* mdl) { return IsMdl(mdl, "MdlVirtualAddress") ? mdl->virtualAddress : nullptr; }
std::uint32_t MdlByteCount(const Mdl* mdl) { return IsMdl(mdl, "MdlByteCount") ? mdl->byteCount : 0; }
bool MdlPartialHasBeenMapped(const Mdl* mdl) {
  return IsMdl(mdl, "MdlPartialHasBeenMapped") && mdl->partial && mdl->mapped;
}

void* MapLockedPages(Mdl* mdl) {
  if (!IsMdl(mdl, "MapLockedPages")) return nullptr;
  if (!PagesLocked(mdl)) {
    host::VerifierFail("MapLockedPages: the MDL's pages are not locked");
    return nullptr;
  }
  if (mdl->mapped || mdl->nonPaged) {
    host::VerifierFail("MapLockedPages: the MDL is already mapped or describes non-paged memory");
    return nullptr;
  }
  return CreateMapping(mdl);
}

void* MdlSystemAddress(Mdl* mdl) {
  if (!IsMdl(mdl, "MdlSystemAddress")) return nullptr;
  if (mdl->nonPaged) return mdl->virtualAddress;
  if (mdl->mapped) return mdl->systemCopy.get();
  return MapLockedPages(mdl);
}

void PrepareMdlForReuse(Mdl* mdl) {
  if (IsMdl(mdl, "PrepareMdlForReuse") && mdl->partial && mdl->mapped) ReleaseMapping(mdl);
}

void UnmapLockedPages(void* baseAddress, Mdl* mdl) {
  if (!IsMdl(mdl, "UnmapLockedPages")) return;
  if (!mdl->mapped) {
    host::VerifierFail("UnmapLockedPages: the MDL is not mapped");
    return;
  }
  if (baseAddress != mdl->systemCopy.get()) {
    host::VerifierFail("UnmapLockedPages: the address is not where the MDL was mapped");
    return;
  }
  ReleaseMapping(mdl);
}

}  // namespace plat

namespace plat::host {

void FailNextProbeAndLock() { gFailNextProbe.store(true); }

void BuildMdlForNonPagedPool(Mdl* mdl) {
  if (!IsMdl(mdl, "BuildMdlForNonPagedPool")) return;
  if (mdl->locked || mdl->partial) {
    VerifierFail("BuildMdlForNonPagedPool: the MDL already describes locked or partial pages");
    return;
  }
  mdl->nonPaged = true;
}

std::uint8_t* MdlBytes(const Mdl* mdl) { return IsMdl(mdl, "MdlBytes") ? mdl->virtualAddress : nullptr; }

namespace internal {

std::size_t LiveMdlCount() {
  MdlRegistry& registry = Registry();
  std::lock_guard guard(registry.lock);
  return registry.live.size();
}

void ResetMdlFaults() { gFailNextProbe.store(false); }

}  // namespace internal
}  // namespace plat::host
