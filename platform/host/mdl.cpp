// Memory descriptor lists over user-space memory. Locking and mapping are
// bookkeeping only (the memory is already addressable), but the verifier
// holds the driver to the kernel's rules for them.
#include <atomic>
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

bool PagesLocked(const Mdl* mdl) { return mdl->partial ? mdl->source != nullptr && mdl->source->locked : mdl->locked; }

}  // namespace

Mdl* AllocateMdl(void* virtualAddress, std::uint32_t length) {
  if (host::internal::ShouldFailObjectAllocation(host::internal::kMdlTag)) return nullptr;
  auto* mdl = new Mdl{kMdlMagic, static_cast<std::uint8_t*>(virtualAddress), length, false, false, false, nullptr};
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
  mdl->magic = 0;
  delete mdl;
}

bool ProbeAndLockPages(Mdl* mdl) {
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
  if (mdl->mapped) {
    host::VerifierFail("UnlockPages: the MDL is still mapped (missing UnmapLockedPages)");
    mdl->mapped = false;
  }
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
  if (!source->locked) host::VerifierFail("BuildPartialMdl: the source MDL's pages are not locked");
  if (target->partial && target->mapped) {
    host::VerifierFail("BuildPartialMdl: the target partial MDL is still mapped (unmap it before rebuilding)");
  }
  if (!target->partial && target->locked) {
    host::VerifierFail("BuildPartialMdl: the target MDL has locked pages of its own");
  }
  target->virtualAddress = start;
  target->byteCount = length;
  target->partial = true;
  target->mapped = false;
  target->source = source;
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
  mdl->mapped = true;
  return mdl->virtualAddress;
}

void UnmapLockedPages(void* baseAddress, Mdl* mdl) {
  if (!IsMdl(mdl, "UnmapLockedPages")) return;
  if (!mdl->mapped) {
    host::VerifierFail("UnmapLockedPages: the MDL is not mapped");
    return;
  }
  if (baseAddress != mdl->virtualAddress) {
    host::VerifierFail("UnmapLockedPages: the address is not where the MDL was mapped");
  }
  mdl->mapped = false;
}

}  // namespace plat

namespace plat::host {

void FailNextProbeAndLock() { gFailNextProbe.store(true); }

namespace internal {

std::size_t LiveMdlCount() {
  MdlRegistry& registry = Registry();
  std::lock_guard guard(registry.lock);
  return registry.live.size();
}

void ResetMdlFaults() { gFailNextProbe.store(false); }

}  // namespace internal
}  // namespace plat::host
