// Pool memory from the kernel's pools, tagged.
#include "platform/pool.h"

#include "platform/windows/kernel.h"
#include "platform/windows/no_execute.h"

namespace plat {

void* AllocatePool(PoolType type, std::size_t bytes, std::uint32_t tag) {
  return ExAllocatePoolWithTag(type == PoolType::Paged ? PagedPool : windows::NonPagedPoolKind(), bytes, tag);
}

void FreePool(void* block) { ExFreePool(block); }

}  // namespace plat
