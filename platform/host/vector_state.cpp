// Extended processor state on the host: user space keeps every register per
// thread, so nothing is saved; the scope is counted and checked instead.
#include "platform/vector_state.h"

#include <atomic>

#include "platform/cpu_features.h"
#include "platform/host/host.h"
#include "platform/host/internal.h"

namespace plat {
namespace {

std::atomic<std::uint64_t> saveCount{0};
std::atomic<std::uint64_t> restoreCount{0};
std::atomic<std::uint64_t> failedCount{0};
std::atomic<int> savesToFail{0};
std::atomic<std::uint32_t> featureMask{~0u};
// Scopes open on this thread; a restore without a save is a misuse.
thread_local int openScopes = 0;

bool TakeInjectedFailure() {
  int left = savesToFail.load();
  while (left > 0) {
    if (savesToFail.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

}  // namespace

std::uint32_t AvailableVectorFeatures() { return detail::CachedVectorFeatures() & featureMask.load(); }

ExtendedStateScope::ExtendedStateScope(std::uint32_t wanted) {
  const std::uint32_t usable = wanted & AvailableVectorFeatures();
  if (usable == 0) return;
  if (TakeInjectedFailure()) {
    failedCount.fetch_add(1);
    return;
  }
  saved_ = true;
  features_ = usable;
  ++openScopes;
  saveCount.fetch_add(1);
}

ExtendedStateScope::~ExtendedStateScope() {
  if (!saved_) return;
  if (openScopes <= 0) host::VerifierFail("ExtendedStateScope: restore on a thread without a saved state");
  --openScopes;
  restoreCount.fetch_add(1);
}

namespace host {

ExtendedStateCounts ExtendedStateCountsNow() { return {saveCount.load(), restoreCount.load(), failedCount.load()}; }

void FailExtendedStateSaves(int count) { savesToFail.store(count); }

void LimitVectorFeatures(std::uint32_t mask) { featureMask.store(mask); }

namespace internal {
void ResetExtendedState() {
  savesToFail.store(0);
  featureMask.store(~0u);
}
}  // namespace internal

}  // namespace host
}  // namespace plat
