// Reads the processor's vector features with CPUID and XGETBV. Shared by the
// backends; the driver core asks through plat::AvailableVectorFeatures().
#pragma once
#include <cpuid.h>

#include <cstdint>

#include "platform/vector_state.h"

namespace plat::detail {

constexpr std::uint32_t kCpuid1EcxSsse3 = 1u << 9;
constexpr std::uint32_t kCpuid1EcxOsXsave = 1u << 27;
constexpr std::uint32_t kCpuid1EcxAvx = 1u << 28;
constexpr std::uint32_t kCpuid7EbxAvx2 = 1u << 5;
// XCR0: the system saves SSE (bit 1) and AVX (bit 2) state on switches.
constexpr std::uint64_t kXcr0SseAvx = (1u << 1) | (1u << 2);

inline std::uint64_t ReadXcr0() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

inline std::uint32_t DetectVectorFeatures() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;
  std::uint32_t features = 0;
  if ((ecx & kCpuid1EcxSsse3) != 0) features |= kVectorSsse3;
  const bool avxUsable = (ecx & kCpuid1EcxOsXsave) != 0 && (ecx & kCpuid1EcxAvx) != 0 &&
                         (ReadXcr0() & kXcr0SseAvx) == kXcr0SseAvx;
  unsigned eax7 = 0, ebx7 = 0, ecx7 = 0, edx7 = 0;
  if (avxUsable && __get_cpuid_count(7, 0, &eax7, &ebx7, &ecx7, &edx7) != 0 && (ebx7 & kCpuid7EbxAvx2) != 0) {
    features |= kVectorAvx2;
  }
  return features;
}

}  // namespace plat::detail
