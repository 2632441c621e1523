// Reads the processor's vector features with CPUID and XGETBV. Shared by the
// backends; the driver core asks through plat::AvailableVectorFeatures().
#pragma once
#include <cstdint>

#include "platform/vector_state.h"

namespace plat::detail {

constexpr std::uint32_t kCpuid1EcxSsse3 = 1u << 9;
constexpr std::uint32_t kCpuid1EcxOsXsave = 1u << 27;
constexpr std::uint32_t kCpuid1EcxAvx = 1u << 28;
constexpr std::uint32_t kCpuid7EbxAvx2 = 1u << 5;
// XCR0: the system saves SSE (bit 1) and AVX (bit 2) state on switches.
constexpr std::uint64_t kXcr0SseAvx = (1u << 1) | (1u << 2);

struct CpuidResult {
  std::uint32_t eax, ebx, ecx, edx;
};

// Written out rather than taken from <cpuid.h>, whose macro clashes with the
// kernel headers' own __cpuid.
inline CpuidResult Cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
  CpuidResult result{};
  __asm__ volatile("cpuid"
                   : "=a"(result.eax), "=b"(result.ebx), "=c"(result.ecx), "=d"(result.edx)
                   : "a"(leaf), "c"(subleaf));
  return result;
}

inline std::uint64_t ReadXcr0() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

inline std::uint32_t DetectVectorFeatures() {
  const std::uint32_t highestLeaf = Cpuid(0, 0).eax;
  if (highestLeaf < 1) return 0;
  const std::uint32_t ecx = Cpuid(1, 0).ecx;
  std::uint32_t features = 0;
  if ((ecx & kCpuid1EcxSsse3) != 0) features |= kVectorSsse3;
  const bool avxUsable = (ecx & kCpuid1EcxOsXsave) != 0 && (ecx & kCpuid1EcxAvx) != 0 &&
                         (ReadXcr0() & kXcr0SseAvx) == kXcr0SseAvx;
  if (avxUsable && highestLeaf >= 7 && (Cpuid(7, 0).ebx & kCpuid7EbxAvx2) != 0) features |= kVectorAvx2;
  return features;
}

// CPUID leaves the processor (and traps to the hypervisor in a virtual
// machine, which costs microseconds), so the answer is read once and kept.
// Racing first callers compute the same value.
inline std::uint32_t CachedVectorFeatures() {
  constexpr std::uint32_t kKnown = 1u << 31;
  static std::uint32_t cached = 0;  // constant-initialised: no constructor runs
  std::uint32_t features = __atomic_load_n(&cached, __ATOMIC_RELAXED);
  if ((features & kKnown) == 0) {
    features = DetectVectorFeatures() | kKnown;
    __atomic_store_n(&cached, features, __ATOMIC_RELAXED);
  }
  return features & ~kKnown;
}

}  // namespace plat::detail
