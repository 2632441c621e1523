// Which non-paged pool and which mapping request the Windows backend passes
// to the kernel. Kernels from WDM 6.2 on have a non-executable non-paged
// pool and non-executable system mappings, which code-integrity checks
// require; older kernels know neither and would refuse them, so the choice
// is made at load time from the running kernel's version.
#pragma once
#include <cstdint>

namespace plat {

inline constexpr std::uint8_t kNoExecuteWdmMajor = 6;
inline constexpr std::uint8_t kNoExecuteWdmMinor = 2;

// The kernel's numbers for the pool types and mapping priority flags.
inline constexpr std::uint32_t kKernelNonPagedPool = 0;
inline constexpr std::uint32_t kKernelNonPagedPoolNx = 512;
inline constexpr std::uint32_t kKernelNormalPagePriority = 16;
inline constexpr std::uint32_t kKernelMdlMappingNoExecute = 0x40000000;

struct NoExecuteKinds {
  std::uint32_t nonPagedPool;     // pool type for PoolType::NonPaged
  std::uint32_t mappingPriority;  // priority argument of system mappings
};

constexpr NoExecuteKinds ChooseNoExecuteKinds(bool kernelHasNoExecute) {
  if (!kernelHasNoExecute) return {kKernelNonPagedPool, kKernelNormalPagePriority};
  return {kKernelNonPagedPoolNx, kKernelNormalPagePriority | kKernelMdlMappingNoExecute};
}

}  // namespace plat
