// Extended processor state on the Windows kernel: AVX registers may be used
// only between KeSaveExtendedProcessorState and KeRestoreExtendedProcessorState
// (at or below dispatch level). SSSE3 needs only the SSE state, which x64
// kernel code may use freely, but it is saved the same way for one rule.
#include "platform/vector_state.h"

#include "platform/cpu_features.h"
#include "platform/windows/kernel.h"

namespace plat {
namespace {

static_assert(sizeof(XSTATE_SAVE) <= 64 && alignof(XSTATE_SAVE) <= 16,
              "ExtendedStateScope's save record is too small for the kernel's");

// The kernel headers spell these masks with a literal suffix that standard
// C++ lacks: SSE (XMM registers) and AVX (the YMM registers' upper halves).
constexpr ULONG64 kSaveSse = 1ull << XSTATE_LEGACY_SSE;
constexpr ULONG64 kSaveAvx = 1ull << XSTATE_GSSE;

PXSTATE_SAVE SaveRecord(unsigned char* storage) { return reinterpret_cast<PXSTATE_SAVE>(storage); }

}  // namespace

std::uint32_t AvailableVectorFeatures() { return detail::CachedVectorFeatures(); }

ExtendedStateScope::ExtendedStateScope(std::uint32_t wanted) {
  const std::uint32_t usable = wanted & AvailableVectorFeatures();
  if (usable == 0) return;
  ULONG64 mask = kSaveSse;
  if ((usable & kVectorAvx2) != 0) mask |= kSaveAvx;
  if (!NT_SUCCESS(KeSaveExtendedProcessorState(mask, SaveRecord(saveRecord_)))) return;
  saved_ = true;
  features_ = usable;
}

ExtendedStateScope::~ExtendedStateScope() {
  if (saved_) KeRestoreExtendedProcessorState(SaveRecord(saveRecord_));
}

}  // namespace plat
