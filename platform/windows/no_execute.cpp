// Non-executable pool and mappings where the running kernel has them.
#include "platform/windows/no_execute.h"

#include "platform/no_execute.h"

namespace plat::windows {
namespace {

// Written once in DriverEntry before anything else of the driver runs.
NoExecuteKinds gKinds = plat::ChooseNoExecuteKinds(false);

static_assert(kKernelNonPagedPool == NonPagedPool);
static_assert(kKernelNonPagedPoolNx == NonPagedPoolNx);
static_assert(kKernelNormalPagePriority == NormalPagePriority);

}  // namespace

void ChooseNoExecuteKinds() {
  gKinds = plat::ChooseNoExecuteKinds(IoIsWdmVersionAvailable(kNoExecuteWdmMajor, kNoExecuteWdmMinor) != FALSE);
}

POOL_TYPE NonPagedPoolKind() { return static_cast<POOL_TYPE>(gKinds.nonPagedPool); }
MM_PAGE_PRIORITY MappingPriority() { return static_cast<MM_PAGE_PRIORITY>(gKinds.mappingPriority); }

}  // namespace plat::windows
