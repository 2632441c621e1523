// Pool memory with per-tag accounting, double-free detection and fault
// injection. Fresh blocks are filled with a pattern so that reads of
// uninitialised memory show.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/pool.h"
#include "platform/sync.h"

namespace plat::host {
namespace {

// Hands out malloc blocks as pool memory and records tag, size and type for each, so that leaks,
// bad frees and paged pool used at too high an IRQL can be reported. AllocatePool consults the
// injected faults, allocates, fills and registers a block; FreePool moves its record from the live
// map to a bounded list of freed addresses. One mutex guards this state. Usage reports add the
// live IRPs and MDLs, which have counts of their own, under pseudo tags.
constexpr std::uint8_t kFreshFill = 0xCD;
constexpr std::size_t kFreedAddressesKept = 65'536;  // for telling double frees from unknown blocks

struct Block {
  std::uint32_t tag;
  // The size as requested: a zero-byte request is recorded as 0 although malloc is asked for 1.
  std::size_t bytes;
  PoolType type;
};

struct PoolState {
  std::mutex lock;
  std::unordered_map<const void*, Block> live;
  std::unordered_map<const void*, Block> freed;  // recently freed, until the address is reused
  std::deque<const void*> freedOrder;
  std::map<std::uint32_t, int> failByTag;
  int failNth = 0;  // 0: off; counts down with every allocation
  std::size_t freshFillLimit = SIZE_MAX;
};

PoolState& State() {
  static PoolState state;
  return state;
}

// The caller holds the lock. Each hit uses up one failure: with a count of 2, two allocations
// fail, the entry is erased and the third goes through.
bool ConsumeTagFault(PoolState& state, std::uint32_t tag) {
  auto it = state.failByTag.find(tag);
  if (it == state.failByTag.end() || it->second <= 0) return false;
  if (--it->second == 0) state.failByTag.erase(it);
  return true;
}

}  // namespace

std::vector<PoolTagUsage> PoolInUse() {
  std::map<std::uint32_t, PoolTagUsage> byTag;
  {
    // Scoped so that the pool lock is released before LiveMdlCount takes the MDL registry's lock.
    PoolState& state = State();
    std::lock_guard guard(state.lock);
    for (const auto& [address, block] : state.live) {
      PoolTagUsage& usage = byTag.try_emplace(block.tag, PoolTagUsage{block.tag, 0, 0}).first->second;
      ++usage.blocks;
      usage.bytes += block.bytes;
    }
  }
  if (const std::size_t irps = internal::LiveIrpCount()) byTag[internal::kIrpTag] = {internal::kIrpTag, irps, 0};
  if (const std::size_t mdls = internal::LiveMdlCount()) byTag[internal::kMdlTag] = {internal::kMdlTag, mdls, 0};
  std::vector<PoolTagUsage> result;
  result.reserve(byTag.size());
  for (const auto& [tag, usage] : byTag) result.push_back(usage);
  return result;
}

std::size_t PoolBlocksInUse() {
  std::size_t blocks = 0;
  for (const PoolTagUsage& usage : PoolInUse()) blocks += usage.blocks;
  return blocks;
}

// Reads the lowest byte first: 0x204C444D gives 'M', 'D', 'L' and a space. Bytes outside printable
// ASCII become '?', so the text has four characters for any tag.
std::string TagText(std::uint32_t tag) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

void FailAllocationsWithTag(std::uint32_t tag, int count) {
  PoolState& state = State();
  std::lock_guard guard(state.lock);
  if (count <= 0) {
    state.failByTag.erase(tag);
  } else {
    state.failByTag[tag] = count;
  }
}

// With n = 3 the countdown lets two AllocatePool calls pass and fails the third. It then stands at
// 0, which is off, so the fault fires once.
void FailNthAllocation(int n) {
  PoolState& state = State();
  std::lock_guard guard(state.lock);
  state.failNth = n > 0 ? n : 0;
}

void SetFreshFillLimit(std::size_t bytes) {
  PoolState& state = State();
  std::lock_guard guard(state.lock);
  state.freshFillLimit = bytes;
}

// Turns false once the countdown has fired, which tells a caller whether the nth allocation was
// reached.
bool NthAllocationFaultPending() {
  PoolState& state = State();
  std::lock_guard guard(state.lock);
  return state.failNth > 0;
}

void ClearAllocationFaults() {
  PoolState& state = State();
  std::lock_guard guard(state.lock);
  state.failByTag.clear();
  state.failNth = 0;
}

void CheckNoPoolInUse(const std::string& when) {
  const std::vector<PoolTagUsage> usage = PoolInUse();
  if (usage.empty()) return;
  std::string message = "pool still allocated " + when + ":";
  for (const PoolTagUsage& entry : usage) {
    message += " [" + TagText(entry.tag) + "] " + std::to_string(entry.blocks) + " block(s), " +
               std::to_string(entry.bytes) + " bytes;";
  }
  VerifierFail(message);
}

namespace internal {

// Only the tag faults apply to these objects; the FailNthAllocation countdown does not move.
bool ShouldFailObjectAllocation(std::uint32_t pseudoTag) {
  PoolState& state = State();
  std::lock_guard guard(state.lock);
  return ConsumeTagFault(state, pseudoTag);
}

bool IsLivePoolBlock(const void* block) {
  PoolState& state = State();
  std::lock_guard guard(state.lock);
  return state.live.count(block) != 0;
}

void ResetPoolFaults() {
  ClearAllocationFaults();
  SetFreshFillLimit(SIZE_MAX);
}

}  // namespace internal
}  // namespace plat::host

namespace plat {

void* AllocatePool(PoolType type, std::size_t bytes, std::uint32_t tag) {
  host::internal::CheckCaller("AllocatePool", Irql::Dispatch);
  if (type == PoolType::Paged && CurrentIrql() >= Irql::Dispatch) {
    host::VerifierFail("AllocatePool: paged pool requested at dispatch level (tag " + host::TagText(tag) + ")");
  }
  if (bytes == 0) {
    // The kernel's verifier stops on it: nothing can be stored in the block.
    host::VerifierFail("AllocatePool: zero-byte allocation (tag " + host::TagText(tag) + ")");
  }
  host::PoolState& state = host::State();
  std::size_t fillLimit = 0;
  {
    std::lock_guard guard(state.lock);
    // Both faults are evaluated, so an allocation failed by its tag still counts towards failNth.
    bool fail = host::ConsumeTagFault(state, tag);
    if (state.failNth > 0 && --state.failNth == 0) fail = true;
    if (fail) return nullptr;
    fillLimit = state.freshFillLimit;
  }
  // Exact-size malloc blocks (16-byte aligned here) let AddressSanitizer see overruns.
  const std::size_t size = bytes ? bytes : 1;
  void* block = std::malloc(size);
  if (block == nullptr) return nullptr;
  // A block larger than the limit keeps whatever malloc left in it.
  if (size <= fillLimit) std::memset(block, host::kFreshFill, size);
  std::lock_guard guard(state.lock);
  // malloc may return an address freed earlier. The old record has to go, because the emplace in
  // FreePool would not replace it and a later double free would be reported with the old tag.
  state.freed.erase(block);
  state.live.emplace(block, host::Block{tag, bytes, type});
  return block;
}

void FreePool(void* block) {
  host::internal::CheckCaller("FreePool", Irql::Dispatch);
  if (block == nullptr) {
    host::VerifierFail("FreePool: null pointer");
    return;
  }
  host::PoolState& state = host::State();
  std::unique_lock guard(state.lock);
  auto it = state.live.find(block);
  if (it == state.live.end()) {
    auto freed = state.freed.find(block);
    std::string message;
    if (freed != state.freed.end()) {
      message = "FreePool: double free of pool block " + host::internal::PointerText(block) + " (tag " +
                host::TagText(freed->second.tag) + ", " + std::to_string(freed->second.bytes) + " bytes)";
    } else {
      message = "FreePool: free of an unknown pool block " + host::internal::PointerText(block);
    }
    guard.unlock();
    host::VerifierFail(message);
    return;  // ignored: nothing is freed
  }
  state.freed.emplace(block, it->second);
  state.freedOrder.push_back(block);
  while (state.freedOrder.size() > host::kFreedAddressesKept) {
    state.freed.erase(state.freedOrder.front());
    state.freedOrder.pop_front();
  }
  const bool paged = it->second.type == PoolType::Paged;
  state.live.erase(it);
  // Freed under the lock and after the live entry is gone. Otherwise another thread could get the
  // same address from malloc, and its emplace would find the old entry and insert nothing.
  std::free(block);
  guard.unlock();
  // Checked last, so the block is released even when its IRQL is reported as too high.
  if (paged && CurrentIrql() > Irql::Apc) host::VerifierFail("FreePool: paged pool freed above APC level");
}

}  // namespace plat
